#include "app/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <array>
#include <string_view>

namespace varnelle {

namespace {

// The options the toolkit reads itself when the application starts (the GUI, the widgets and
// the X11 platform), written either with one dash or two.
constexpr std::array<std::string_view, 17> kToolkitOptionsWithValue{"platform",
                                                                    "platformpluginpath",
                                                                    "platformtheme",
                                                                    "plugin",
                                                                    "qwindowgeometry",
                                                                    "geometry",
                                                                    "qwindowtitle",
                                                                    "title",
                                                                    "qwindowicon",
                                                                    "icon",
                                                                    "display",
                                                                    "session",
                                                                    "style",
                                                                    "stylesheet",
                                                                    "name",
                                                                    "visual",
                                                                    "qmljsdebugger"};
constexpr std::array<std::string_view, 6> kToolkitFlags{"reverse", "widgetcount", "nograb",
                                                        "dograb",  "sync",        "testability"};

// What the program is called, without the folder it was started from.
std::string programName(int argc, const char* const* argv)
{
    if (argc < 1 || argv[0] == nullptr || *argv[0] == '\0')
        return "varnelle";
    const std::string_view path(argv[0]);
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string("varnelle") : std::string(name);
}

// The argument as it was written that names the option `name` (without its dashes).
QString writtenAs(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QLatin1String("--"))
            break;
        QString bare = argument;
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (bare.section(QLatin1Char('='), 0, 0) == name)
            return argument;
    }
    return QStringLiteral("--") + name;
}

} // namespace

std::optional<CommandLine::Answer> CommandLine::answer(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const std::string program = programName(argc, argv);

    QCommandLineParser parser;
    // "-platform xcb", as the toolkit takes it, is one option rather than nine letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Keeps this computer tidy: health, space, vitals and tools."));
    // --help-all, which the toolkit's own parser takes, is the same help here: the toolkit's
    // options are passed on, not described.
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
        QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    QCommandLineOption helpAll(QStringLiteral("help-all"));
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(helpAll);
    const QCommandLineOption version = parser.addVersionOption();
    for (const auto name : kToolkitOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name.data(), qsizetype(name.size())),
                                  QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const auto name : kToolkitFlags) {
        QCommandLineOption option(QString::fromLatin1(name.data(), qsizetype(name.size())));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    if (!parser.parse(arguments)) {
        QString line;
        if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty())
            line = QStringLiteral("unrecognized option '%1'")
                       .arg(writtenAs(arguments, unknown.constFirst()));
        else
            line = parser.errorText();
        const std::string what = line.toLocal8Bit().toStdString();
        return Answer{{},
                      program + ": " + what + "\nTry '" + program +
                          " --help' for more information.\n",
                      2};
    }
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        // Without an application object the usage line names no program: it is given here,
        // by its name alone, never the folder it happens to be built or installed in.
        QString text = parser.helpText();
        text.replace(QStringLiteral("<executable_name>"), QString::fromStdString(program));
        return Answer{text.toLocal8Bit().toStdString(), {}, 0};
    }
    if (parser.isSet(version)) {
        const QString line = QCoreApplication::applicationName() + QLatin1Char(' ') +
                             QCoreApplication::applicationVersion() + QLatin1Char('\n');
        return Answer{line.toLocal8Bit().toStdString(), {}, 0};
    }
    return std::nullopt;
}

} // namespace varnelle
