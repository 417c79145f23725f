#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>
#include <optional>

// Runs a script in the page and waits for its answer, a JSON value: an
// object, or an empty one when the page did not answer in time.
inline QJsonObject evalJson(QWebEnginePage* page, const QString& expression)
{
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(QStringLiteral("JSON.stringify(%1)").arg(expression),
                        [answer](const QVariant& v) { *answer = v; });
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 10000))
        return QJsonObject();
    return QJsonDocument::fromJson(answer->value().toString().toUtf8()).object();
}
