#include "platform/linux/kwin/KWinWindow.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <cmath>
#include <limits>

namespace brelo {
namespace {

bool text(const QJsonObject& object, const char* key, std::string& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString()) {
        return false;
    }
    into = value.toString().toStdString();
    return true;
}

bool flag(const QJsonObject& object, const char* key, bool& into)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isBool()) {
        return false;
    }
    into = value.toBool();
    return true;
}

// A process id is a whole number; KWin gives 0 where it does not know it.
bool processId(const QJsonObject& object, std::int32_t& into)
{
    const QJsonValue value = object.value(QLatin1String("pid"));
    const double number = value.toDouble(-1.0);
    if (!value.isDouble() || number != std::floor(number) ||
        number > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    into = number > 0 ? static_cast<std::int32_t>(number) : -1;
    return true;
}

std::optional<KWinWindow> windowFrom(const QJsonObject& object)
{
    KWinWindow window;
    const bool complete = text(object, "id", window.id) && !window.id.empty() && processId(object, window.pid) &&
                          text(object, "resourceClass", window.resourceClass) &&
                          text(object, "resourceName", window.resourceName) &&
                          text(object, "desktopFileName", window.desktopFileName) &&
                          flag(object, "taskbar", window.taskbar) && flag(object, "minimized", window.minimized);
    return complete ? std::optional(window) : std::nullopt;
}

} // namespace

std::optional<KWinReport> kwinReportFrom(std::string_view json)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    KWinReport report;
    if (!text(object, "active", report.active) || !object.value(QLatin1String("windows")).isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : object.value(QLatin1String("windows")).toArray()) {
        if (auto window = value.isObject() ? windowFrom(value.toObject()) : std::nullopt) {
            report.windows.push_back(std::move(*window));
        }
    }
    return report;
}

} // namespace brelo
