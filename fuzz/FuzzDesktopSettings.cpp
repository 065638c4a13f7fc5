// The desktop's appearance settings as they arrive: a portal Read reply (a D-Bus variant,
// possibly nested, of any basic type), a `gsettings get` answer, or a kdeglobals file.
#include "FuzzInput.h"
#include "platform/DesktopSettings.h"

#include <QDBusVariant>
#include <QVariant>
#include <algorithm>
#include <cstring>

namespace {

// Builds the reply value a portal could send from the input's bytes.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    // Past the end this yields 0 rather than reading on, so a short input still builds a complete
    // value. The size is lowered before the pointer moves, keeping the two in step.
    std::uint8_t byte() { return size ? (--size, *data++) : 0; }
    QString string()
    {
        // The first byte is a length, cut to what is left: 200 with five bytes remaining gives a
        // five-byte string. std::min takes `size` by reference, so it compares the count as it
        // stands after byte() has used one.
        const std::size_t n = std::min<std::size_t>(byte(), size);
        QString s = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(n));
        data += n;
        size -= n;
        return s;
    }
    QVariant value(int depth = 0)
    {
        // Eight bytes, most significant first, are taken even when the type chosen below ignores
        // them, so each nesting level costs nine bytes: eight for the number, one for the type.
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | byte();
        double real;
        // Copying the bit pattern, instead of converting the number, lets NaN and the infinities
        // come up too.
        std::memcpy(&real, &bits, sizeof real);
        switch (byte() % 9) {
        case 0:
            return QVariant(bool(bits & 1));
        case 1:
            return QVariant(static_cast<qint32>(bits));
        case 2:
            return QVariant(static_cast<quint32>(bits));
        case 3:
            return QVariant(static_cast<qint64>(bits));
        case 4:
            return QVariant(static_cast<quint64>(bits));
        case 5:
            return QVariant(real);
        case 6:
            return QVariant(string());
        case 7:
            return QVariant(static_cast<uchar>(bits));
        default:
            // Bounds the recursion: depths 0 to 8 may each wrap another variant, and a tenth
            // request yields an invalid QVariant. Input that runs out ends it sooner, as a type
            // byte of 0 gives a bool.
            if (depth > 8)
                return {};
            return QVariant::fromValue(QDBusVariant(value(depth + 1)));
        }
    }
};

// The moduli applied to `pick` below must match these arrays' lengths.
const char* const kNamespaces[] = {"org.freedesktop.appearance", "org.gnome.desktop.interface",
                                   "org.gnome.desktop.a11y.interface", "org.kde.kdeglobals.KDE"};
const char* const kKeys[] = {"color-scheme", "contrast", "enable-animations", "high-contrast",
                             "AnimationDurationFactor"};
const char* const kSchemas[] = {"org.gnome.desktop.interface", "org.gnome.desktop.a11y.interface"};
const char* const kSchemaKeys[] = {"color-scheme", "enable-animations", "high-contrast",
                                   "gtk-theme"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Both header bytes must exist before they are read, and `size - 2` would wrap otherwise.
    if (size < 2)
        return 0;
    varnelle::DesktopPreferences prefs;
    const std::uint8_t kind = data[0] % 3;
    const std::uint8_t pick = data[1];
    Reader reader{data + 2, size - 2};
    switch (kind) {
    case 0:
        // One byte picks both names: 19 gives namespace 3 and key 19 / 4 % 5 = 4,
        // AnimationDurationFactor. Mismatched pairs come up as well.
        varnelle::DesktopSettings::applyPortalSetting(
            prefs, QString::fromLatin1(kNamespaces[pick % 4]),
            QString::fromLatin1(kKeys[pick / 4 % 5]), reader.value());
        break;
    case 1:
        varnelle::DesktopSettings::applyGSettings(
            prefs, QString::fromLatin1(kSchemas[pick % 2]),
            QString::fromLatin1(kSchemaKeys[pick / 2 % 4]),
            QString::fromUtf8(reinterpret_cast<const char*>(reader.data), qsizetype(reader.size)));
        break;
    case 2:
        varnelle::DesktopSettings::applyKdeGlobals(
            prefs,
            QString::fromUtf8(reinterpret_cast<const char*>(reader.data), qsizetype(reader.size)));
        break;
    }
    return 0;
}
