/*
 * Builds counted nouns, and settles "(s)" after a number in finished text with two regular
 * expressions applied in a fixed order.
 */
#include "core/text/Plurals.h"

#include <QRegularExpression>
#include <QString>

namespace varnelle::Plurals {

std::string count(std::int64_t n, std::string_view singular, std::optional<std::string_view> plural)
{
    std::string out = std::to_string(n) + " ";
    // Exactly 1 is singular, so 0 and -1 take the plural.
    if (n == 1)
        return out.append(singular);
    if (plural)
        return out.append(*plural);
    return out.append(singular).append("s");
}

std::string tidy(std::string_view text)
{
    if (text.find("(s)") == std::string_view::npos)
        return std::string(text);
    // Look-behind keeps "11 file(s)" and "1.1 file(s)" from reading as a standalone 1.
    static const QRegularExpression standaloneOne(
        QStringLiteral("(?<![0-9.,])1(\\s+[A-Za-z]+)\\(s\\)"));
    static const QRegularExpression anyNumber(QStringLiteral("([0-9]\\s+[A-Za-z]+)\\(s\\)"));
    auto q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Must come before anyNumber, which also matches a 1 and would turn "1 file(s)" into "1
    // files".
    q.replace(standaloneOne, QStringLiteral("1\\1"));
    q.replace(anyNumber, QStringLiteral("\\1s"));
    return q.toStdString();
}

} // namespace varnelle::Plurals
