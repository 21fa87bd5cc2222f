#pragma once

#include "database.h"
#include "settings.h"

#include <QStringList>

namespace orvane::devserver {

// `orvane-devserver admin <command> ...`: what the client cannot create itself, on the same database.
int runAdmin(Database &db, const Settings &settings, const QStringList &args);

// First start with --seed-demo: a demo account with a random password, written to DIR/demo-account.txt.
void seedDemoAccount(Database &db, const Settings &settings);

} // namespace orvane::devserver
