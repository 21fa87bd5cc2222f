#pragma once

// One error of each kind the program raises, carrying a given text, for the
// data-driven tests of the error rules.

#include "core/errors.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace orvane::testing {

enum class ErrorKind {
    Api, // ApiException: the text is its message
    Timeout,
    Connection,
    Decode,
    Transport, // a plain TransportError, such as a TLS failure
    Runtime,   // std::runtime_error: anything from outside the request pipeline
};

// `status` and the path "/me" go only into an ApiException.
inline std::exception_ptr makeError(ErrorKind kind, const QString &text, int status = 0)
{
    switch (kind) {
    case ErrorKind::Api:
        return std::make_exception_ptr(ApiException(text, status, QStringLiteral("/me")));
    case ErrorKind::Timeout:
        return std::make_exception_ptr(TimeoutError(text));
    case ErrorKind::Connection:
        return std::make_exception_ptr(ConnectionError(text));
    case ErrorKind::Decode:
        return std::make_exception_ptr(DecodeError(text));
    case ErrorKind::Transport:
        return std::make_exception_ptr(TransportError(text));
    case ErrorKind::Runtime:
        break;
    }
    return std::make_exception_ptr(std::runtime_error(text.toStdString()));
}

} // namespace orvane::testing
