#include "ui/text/OutsideText.h"

#include <QTextDocument>

namespace varnelle {

QString literalRichText(const QString& text)
{
    // Always rich text (it starts with a paragraph tag), with every '<' and '&' escaped, so
    // no guess about the name decides how it is drawn.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString isolatedName(const QString& name)
{
    QString flat;
    flat.reserve(name.size() + 2);
    for (const QChar c : name) {
        // Direction isolates and embeddings from the name would close ours early; the name
        // keeps its own letters, only its formatting controls are dropped.
        switch (c.unicode()) {
        case 0x202A: // LRE
        case 0x202B: // RLE
        case 0x202C: // PDF
        case 0x202D: // LRO
        case 0x202E: // RLO
        case 0x2066: // LRI
        case 0x2067: // RLI
        case 0x2068: // FSI
        case 0x2069: // PDI
            continue;
        default:
            break;
        }
        const auto category = c.category();
        const bool lineBreak = c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        flat += (category == QChar::Other_Control || lineBreak) ? QChar(u' ') : c;
    }
    return QChar(0x2068) + flat.trimmed() + QChar(0x2069);
}

QString actionText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&&");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                 c == QChar::ParagraphSeparator)
            out += QChar(u' ');
        else
            out += c;
    }
    return out;
}

QString shownActionText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            // "&&" is one '&'; a lone one marks a shortcut and is not drawn.
            if (i + 1 < text.size() && text[i + 1] == u'&')
                out += text[++i];
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace varnelle
