#include "shot_data.h"

#include "app/projects.h"
#include "app/session.h"
#include "core/local_store.h"
#include "core/secret_store.h"

#include <QDateTime>

using namespace orvane;

namespace {

LocalProject project(const char *id, const QString &title, const QString &path)
{
    LocalProject p;
    p.id = QString::fromLatin1(id);
    p.title = title;
    p.path = path;
    p.serverProjectId = QStringLiteral("srv-") + p.id;
    p.createdAt = Timestamp::nowLocal();
    return p;
}

ServerTask task(const char *id, const QString &title, const QString &description, const char *status, const char *mode,
                int minutesAgo)
{
    ServerTask t;
    t.id = QString::fromLatin1(id);
    t.projectId = QStringLiteral("srv-p1");
    t.title = title;
    t.description = description;
    t.status = QString::fromLatin1(status);
    t.taskMode = QString::fromLatin1(mode);
    const QDateTime now = QDateTime::currentDateTime();
    t.updatedAt = Timestamp::fromDateTime(now.addSecs(-60LL * minutesAgo));
    t.createdAt = Timestamp::fromDateTime(now.addSecs(-60LL * minutesAgo - 3600));
    return t;
}

} // namespace

ShotData::ShotData(QObject *parent)
    : QObject(parent)
{
    const QList<LocalProject> projects = {
        project("p1", QStringLiteral("Интернет-магазин"), QStringLiteral("C:\\Work\\shop-front")),
        project("p2", QStringLiteral("Лендинг студии"), QStringLiteral("C:\\Work\\studio-landing")),
        project("p3", QStringLiteral("CRM для склада"), QStringLiteral("D:\\Projects\\warehouse-crm")),
        project("p4", QStringLiteral("Бот поддержки"), QStringLiteral("C:\\Work\\support-bot")),
    };
    m_projects.reset(projects);
    m_projects.setSelectedId(QStringLiteral("p1"));
    QList<LocalProject> many = projects;
    many << project("p5", QStringLiteral("Мобильное приложение"), QStringLiteral("C:\\Work\\mobile-app"))
         << project("p6", QStringLiteral("Аналитика продаж"), QStringLiteral("C:\\Work\\sales-dashboard"));
    m_manyProjects.reset(many);
    m_manyProjects.setSelectedId(QStringLiteral("p1"));

    QList<ServerTask> tasks = {
        task("t1", QStringLiteral("Оплата картой в корзине"),
             QStringLiteral("Подключить эквайринг и проверить возвраты"), "development", "chat", 2),
        task("t2", QStringLiteral("Фильтры каталога"), QStringLiteral("Цена, бренд и наличие на складе"), "discussion",
             "chat", 14),
        task("t3", QStringLiteral("Падает сборка после обновления"),
             QStringLiteral("npm run build: ошибка в vite.config"), "failed", "chat", 38),
        task("t4", QStringLiteral("Новая карточка товара"), QStringLiteral("Галерея, отзывы и похожие товары"),
             "planning", "staged", 75),
        task("t5", QStringLiteral("Письма о заказе"), QString(), "done", "chat", 180),
        task("t6", QStringLiteral("Тесты для корзины"), QStringLiteral("Покрыть расчёт скидок и доставку"), "testing",
             "staged", 260),
        task("t7", QStringLiteral("SEO-разметка"), QStringLiteral("schema.org для товаров и хлебных крошек"), "done",
             "chat", 60 * 26),
        task("t8", QStringLiteral("Тёмная тема сайта"), QString(), "discussion", "staged", 60 * 30),
        task("t9", QStringLiteral("Импорт прайса из 1С"), QStringLiteral("XML-выгрузка раз в час"), "failed", "staged",
             60 * 50),
        task("t10", QStringLiteral("Ускорить главную страницу"), QStringLiteral("Lighthouse выше 90"), "done", "chat",
             60 * 24 * 3),
        task("t11", QStringLiteral("Личный кабинет покупателя"), QStringLiteral("История заказов и адреса"), "planning",
             "chat", 60 * 24 * 5),
        task("t12", QStringLiteral("Обновить зависимости"), QString(), "review", "chat", 60 * 24 * 12),
    };
    m_tasks.setTasks(tasks);

    const QString dir = m_dataDir.path();
    m_home =
        std::make_unique<AppHome>([dir] { return LocalStore::openIn(dir, std::make_unique<MemorySecretStore>()); });
    m_home->session()->restore(QStringLiteral("shot-token"), QStringLiteral("shot-refresh"),
                               QStringLiteral("anna.petrova@example.ru"));
    m_home->projects()->restore(projects, {{QStringLiteral("srv-p1"), tasks}}, {});
    m_home->projects()->agentStarted(QStringLiteral("t1"), nullptr);

    m_emptyHome =
        std::make_unique<AppHome>([dir] { return LocalStore::openIn(dir, std::make_unique<MemorySecretStore>()); });
    m_emptyHome->session()->restore(QStringLiteral("shot-token"), QStringLiteral("shot-refresh"),
                                    QStringLiteral("anna.petrova@example.ru"));
}
