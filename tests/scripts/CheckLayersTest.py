#!/usr/bin/env python3
"""The layer check stops every spelling of an include that reaches past a layer.

Each case lays out a small source tree, runs scripts/check-layers.py on one file of it as the
build does, and expects it to pass or fail. Usage: CheckLayersTest.py <repository root>
"""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
SCRIPT = os.path.join(ROOT, 'scripts', 'check-layers.py')

TREE = {
    'core/Value.h': '#pragma once\n',
    'ui/Painted.h': '#pragma once\n#include <QWidget>\n',
    'ui/Plain.h': '#pragma once\n#include "core/Value.h"\n',
    'shell/Frame.h': '#pragma once\n',
    'features/area/Screen.h': '#pragma once\n#include "ui/Painted.h"\n',
    'features/other/Card.h': '#pragma once\n',
    # Linux work and what stays clear of it, as a screen would find them below it.
    'platform/Reader.h': '#pragma once\n',
    'monitor/Samples.h': '#pragma once\n#include <vector>\n',
    'monitor/Timers.h': '#pragma once\nclass Timers {\n    virtual void start() = 0;\n};\n',
    'monitor/Timers.cpp': '#include "monitor/Timers.h"\n#include <sys/timerfd.h>\n',
    'monitor/LinuxQuitter.h': '#pragma once\n#include "platform/Reader.h"\n',
    'monitor/AppsModel.h': '#pragma once\n#include "monitor/Samples.h"\n#include "LinuxQuitter.h"\n',
    'monitor/Watcher.h': '#pragma once\n#include "monitor/Samples.h"\n',
    'monitor/Watcher.cpp': '#include "monitor/Watcher.h"\n#include <unistd.h>\n',
    # Three folders of one layer, each including only the one below it.
    'core/low/Base.h': '#pragma once\n',
    'core/mid/Middle.h': '#pragma once\n#include "core/low/Base.h"\n',
    'core/high/Top.h': '#pragma once\n#include "core/mid/Middle.h"\n',
}
SCREEN_USES = 'ui,shell,monitor,platform,core'


def check(layer, may_use, path, text, more=None):
    with tempfile.TemporaryDirectory() as top:
        src = os.path.join(top, 'src')
        for name, body in {**TREE, **(more or {}), path: text}.items():
            os.makedirs(os.path.dirname(os.path.join(src, name)), exist_ok=True)
            with open(os.path.join(src, name), 'w') as f:
                f.write(body)
        run = subprocess.run([sys.executable, SCRIPT, '--src', src, '--layer', layer,
                              '--may-use', may_use, '--stamp', os.path.join(top, 'stamp'),
                              os.path.join(src, path)], capture_output=True, text=True)
        return run.returncode, run.stderr


class LayerCheck(unittest.TestCase):
    def test_each_spelling_of_a_forbidden_include_fails(self):
        cases = [
            ('ui', 'core', 'ui/A.cpp', '#include "features/area/Screen.h"\n'),
            ('ui', 'core', 'ui/A.cpp', '#include <features/area/Screen.h>\n'),
            ('ui', 'core', 'ui/A.cpp', '#include "../shell/Frame.h"\n'),
            ('ui', 'core', 'ui/sub/A.cpp', '#include "../../shell/Frame.h"\n'),
            # A model reaching widgets through a project header, in either spelling.
            ('features', 'ui,shell,core', 'features/area/ThingModel.h',
             '#include "ui/Painted.h"\n'),
            ('features', 'ui,shell,core', 'features/area/ThingModel.h',
             '#include <ui/Painted.h>\n'),
            ('features', 'ui,shell,core', 'features/area/ThingModel.cpp',
             '#include "Screen.h"\n'),
            ('features', 'ui,shell,core', 'features/area/ThingModel.cpp',
             '#include <QtWidgets/QLabel>\n'),
            # One screen family reaching into another's folder, however it is spelled.
            ('features', 'ui,shell,core', 'features/area/View.cpp',
             '#include "features/other/Card.h"\n'),
            ('features', 'ui,shell,core', 'features/area/View.cpp',
             '#include <features/other/Card.h>\n'),
            ('features', 'ui,shell,core', 'features/area/sub/View.cpp',
             '#include "../../other/Card.h"\n'),
            # A screen's owner awaiting a worker in the plain form, which outlives the owner.
            ('features', 'ui,shell,core', 'features/area/ThingModel.cpp',
             '#include <QCoroFuture>\n'),
            ('shell', 'ui,core', 'shell/Flow.cpp', '#include <qcoro/qcorofuture.h> /* */\n'),
            # Blocking work on Qt's global pool, whose threads the interface thread waits for.
            ('engine', 'core', 'engine/Walk.cpp', 'auto f = QtConcurrent::run([] {});\n'),
            ('monitor', 'core', 'monitor/Read.cpp', 'QtConcurrent::run(\n    [] {});\n'),
            ('shell', 'ui,core', 'shell/Flow.cpp',
             'QThreadPool::globalInstance()->start([] {});\n'),
            # A screen reaching a class that does Linux work: a platform class, a monitor class
            # whose header leads to one however deep, or whose own source calls the system.
            ('features', SCREEN_USES, 'features/area/ThingModel.cpp',
             '#include "platform/Reader.h"\n'),
            ('features', SCREEN_USES, 'features/area/View.cpp',
             '#include "monitor/LinuxQuitter.h"\n'),
            ('features', SCREEN_USES, 'features/area/View.h', '#include <monitor/AppsModel.h>\n'),
            ('features', SCREEN_USES, 'features/area/ThingModel.cpp',
             '#include "monitor/Watcher.h"\n'),
            ('features', SCREEN_USES, 'features/area/sub/View.cpp',
             '#include "../../../monitor/Watcher.h"\n'),
            # A system header above the layers that do the Linux work.
            ('features', SCREEN_USES, 'features/area/ThingModel.cpp', '#include <fcntl.h>\n'),
            ('shell', 'ui,core', 'shell/Flow.cpp', '#include <sys/stat.h>\n'),
            ('cloud', 'core,platform', 'cloud/Store.cpp', '#include "unistd.h"\n'),
            ('ui', 'core', 'ui/A.h', '#  include <linux/magic.h>\n'),
            # A model type declared in a header named otherwise, where the widget rule misses it.
            ('shell', 'ui,core', 'shell/Palette.h',
             '#include <QWidget>\nclass PaletteModel : public QObject {\n};\n'),
            ('core', '', 'core/Review.h', 'struct ReviewModel\n{\n};\n'),
            ('shell', 'ui,core', 'shell/RunModel.h',
             'class RunModel {};\nclass PathModel final : public QObject {\n};\n'),
        ]
        for layer, may_use, path, text in cases:
            with self.subTest(path=path, include=text.strip()):
                status, said = check(layer, may_use, path, text)
                self.assertEqual(status, 1, said)
                self.assertIn(os.path.basename(path), said)

    def test_allowed_includes_pass(self):
        cases = [
            ('ui', 'core', 'ui/A.cpp', '#include "core/Value.h"\n#include <core/Value.h>\n'),
            ('ui', 'core', 'ui/sub/A.cpp', '#include "../Plain.h"\n#include <QString>\n'),
            ('features', 'ui,shell,core', 'features/area/View.cpp',
             '#include <ui/Painted.h>\n#include "../../shell/Frame.h"\n'),
            ('features', 'ui,shell,core', 'features/area/ThingModel.cpp',
             '#include "ui/Plain.h"\n#include <QObject>\n'),
            # A family's own folder, and the registry above the families that names them all.
            ('features', 'ui,shell,core', 'features/area/View.cpp',
             '#include "features/area/Screen.h"\n#include "Screen.h"\n'),
            ('features', 'ui,shell,core', 'features/Screens.cpp',
             '#include "features/area/Screen.h"\n#include "features/other/Card.h"\n'),
            # The plain await where it says why no owner can go first, and below the owners.
            ('shell', 'ui,core', 'shell/Flow.cpp',
             '#include <QCoroFuture> // a free function: nothing here can go first\n'),
            ('engine', 'core', 'engine/Client.cpp', '#include <QCoroFuture>\n'),
            # Work on the application's own pool, and a mention in a comment.
            ('engine', 'core', 'engine/Walk.cpp',
             'auto f = QtConcurrent::run(&workerPool(), [] {});\n'
             'auto g = QtConcurrent::run(\n    &workerPool(), [] {});\n'
             'workerPool().start([] {});\n'
             '// not QtConcurrent::run([] {}) on the global pool\n'),
            # A screen including values and interfaces from the monitor, and standard headers.
            ('features', SCREEN_USES, 'features/area/ThingModel.cpp',
             '#include "monitor/Samples.h"\n#include <monitor/Timers.h>\n'
             '#include <cerrno>\n#include <ctime>\n#include <QFile>\n'),
            # Linux work where it belongs: the environment, the monitor, the engine, core and
            # platform.
            ('shell', 'ui,monitor,platform,core', 'shell/Environment.cpp',
             '#include "platform/Reader.h"\n#include "monitor/LinuxQuitter.h"\n'),
            ('monitor', 'platform,core', 'monitor/Sampler.cpp',
             '#include "platform/Reader.h"\n#include <unistd.h>\n#include <sys/types.h>\n'),
            ('engine', 'monitor,platform,core', 'engine/Walk.cpp',
             '#include <sys/stat.h>\n#include <fcntl.h>\n'),
            ('platform', 'core', 'platform/Mounts.cpp', '#include <linux/magic.h>\n'),
            ('core', '', 'core/Guard.cpp', '#include <unistd.h>\n'),
            # A model in its own file, a file of several list models, and one named ahead of
            # use.
            ('shell', 'ui,core', 'shell/PaletteModel.h',
             'class PaletteModel : public QObject {\n};\n'),
            ('features', SCREEN_USES, 'features/area/ListModels.h',
             'class AppListModel : public QObject {\n};\nclass RowListModel {\n};\n'),
            ('shell', 'ui,core', 'shell/Palette.h', 'class PaletteModel;\nclass Palette {};\n'),
        ]
        for layer, may_use, path, text in cases:
            with self.subTest(path=path, include=text.strip()):
                status, said = check(layer, may_use, path, text)
                self.assertEqual(status, 0, said)

    def test_each_way_around_a_rule_fails_naming_the_file_the_line_and_the_rule(self):
        # (layer, may use, checked file, its text, other files, where, words of the rule)
        awaits = {'engine/Awaits.h': '#pragma once\n#include <QCoroFuture>\n',
                  'shell/Waits.h': '#pragma once\n#include <QCoroFuture> // free functions\n'}
        door = {'shell/Door.h':
                '#pragma once\n#include "core/Value.h"\n#include "platform/Reader.h"\n'}
        pids = {'monitor/Pids.h': '#pragma once\n#include <sys/types.h>\n',
                'ui/Ids.h': '#pragma once\n#include "core/Ids.h"\n',
                'core/Ids.h': '#pragma once\n#include <unistd.h>\n'}
        cases = [
            # The QFuture awaiter under another name, or through a header that brings it.
            ('shell', 'ui,core', 'shell/Flow.cpp', '#include <QCoroCore>\n', {},
             'shell/Flow.cpp:1', ['OwnedFuture']),
            ('shell', 'ui,core', 'shell/Flow.cpp', '#include "qcorofuture.h"\n', {},
             'shell/Flow.cpp:1', ['OwnedFuture']),
            ('features', SCREEN_USES, 'features/area/View.cpp',
             '#include <QString>\n#include <QCoro/QCoroCore>\n', {}, 'area/View.cpp:2',
             ['OwnedFuture']),
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include <QCoro>\n', {},
             'area/View.cpp:1', ['OwnedFuture']),
            ('shell', 'ui,engine,core', 'shell/Flow.cpp', '\n#include "engine/Awaits.h"\n',
             awaits, 'shell/Flow.cpp:2', ['OwnedFuture', 'QCoroFuture']),
            # A reason where the header includes it covers that header, not its includers.
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include "shell/Waits.h"\n',
             awaits, 'area/View.cpp:1', ['OwnedFuture']),
            # Work on Qt's global pool however it is written.
            ('engine', 'core', 'engine/Walk.cpp',
             'int a;\n\nauto f = QtConcurrent::run (\n    [] {});\n', {}, 'engine/Walk.cpp:3',
             ['workerPool']),
            ('engine', 'core', 'engine/Walk.cpp',
             'auto f = QtConcurrent::run(/* &workerPool(), */ [] {});\n', {},
             'engine/Walk.cpp:1', ['workerPool']),
            ('engine', 'core', 'engine/Walk.cpp',
             'auto* pool = QThreadPool::globalInstance();\npool->start([] {});\n', {},
             'engine/Walk.cpp:1', ['global pool']),
            ('monitor', 'core', 'monitor/Read.cpp',
             'void f()\n{\n    QThreadPool::globalInstance()->tryStart([] {});\n}\n', {},
             'monitor/Read.cpp:3', ['global pool']),
            ('engine', 'core', 'engine/Walk.cpp',
             'auto f = QtConcurrent::mapped(items, [](int i) { return i; });\n', {},
             'engine/Walk.cpp:1', ['workerPool']),
            ('engine', 'core', 'engine/Walk.cpp', '\nQtConcurrent::blockingMap(items, touch);\n',
             {}, 'engine/Walk.cpp:2', ['workerPool']),
            ('shell', 'ui,core', 'shell/Flow.cpp',
             'auto f = QtConcurrent::filteredReduced(items, keep, add);\n', {},
             'shell/Flow.cpp:1', ['workerPool']),
            ('shell', 'ui,core', 'shell/Flow.cpp', 'auto f = QtConcurrent::task([] {}).spawn();\n',
             {}, 'shell/Flow.cpp:1', ['workerPool']),
            ('shell', 'ui,core', 'shell/Flow.cpp',
             'auto f = QtConcurrent::task([](int) {})\n    .withArguments(1)\n    .spawn();\n'
             'auto g = QtConcurrent::task([] {}).onThreadPool(workerPool()).spawn();\n', {},
             'shell/Flow.cpp:1', ['workerPool']),
            ('engine', 'core', 'engine/Walk.cpp',
             'using namespace QtConcurrent;\nauto f = run([] {});\n', {},
             'engine/Walk.cpp:1', ['workerPool']),
            # A header named by a macro, which no rule could follow.
            ('features', SCREEN_USES, 'features/area/View.cpp',
             '#define H "platform/Reader.h"\n#include H\n', {}, 'area/View.cpp:2', ['macro']),
            ('core', '', 'core/Load.cpp', '#  include QT_STRINGIFY(core/Value.h)\n', {},
             'core/Load.cpp:1', ['macro']),
            # The system's own headers: signals, and any header reached through project headers.
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include <signal.h>\n', {},
             'area/View.cpp:1', ['system header']),
            ('shell', 'ui,core', 'shell/Flow.cpp', '#include <QString>\n#include <csignal>\n', {},
             'shell/Flow.cpp:2', ['system header']),
            ('shell', 'ui,monitor,platform,core', 'shell/Flow.cpp', '#include "monitor/Pids.h"\n',
             pids, 'shell/Flow.cpp:1', ['system header', 'sys/types.h']),
            ('ui', 'core', 'ui/A.cpp', '#include "ui/Plain.h"\n#include "ui/Ids.h"\n', pids,
             'ui/A.cpp:2', ['system header', 'core/Ids.h', 'unistd.h']),
            ('app', 'features,shell,ui,monitor,platform,core', 'app/main.cpp',
             '#include <unistd.h>\n', {}, 'app/main.cpp:1', ['system header']),
            # A screen reaching Linux work through a header of another layer, and that header
            # itself, a door whether or not a screen uses it yet.
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include "shell/Door.h"\n',
             door, 'area/View.cpp:1', ['screen', 'platform/Reader.h']),
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include "shell/Frame.h"\n',
             door, 'shell/Door.h:3', ['screens may include', 'platform/Reader.h']),
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include "ui/Wrap.h"\n',
             {'ui/Wrap.h': '#pragma once\n#include "core/Value.h"\n#include "monitor/Watcher.h"\n'},
             'area/View.cpp:1', ['screen', 'Watcher.cpp', 'unistd.h']),
            # Model types away from a header of their own: in a source, or as a template.
            ('features', SCREEN_USES, 'features/area/View.cpp',
             'namespace {\nclass RowModel : public QObject {\n};\n}\n', {}, 'area/View.cpp:2',
             ['model RowModel']),
            ('shell', 'ui,core', 'shell/PaletteModel.cpp',
             '#include "shell/PaletteModel.h"\nstruct PaletteModel::Row {};\n'
             'class FilterModel final : public QObject {\n};\n',
             {'shell/PaletteModel.h': 'class PaletteModel {};\n'}, 'PaletteModel.cpp:3',
             ['model FilterModel']),
            ('core', '', 'core/Lists.h',
             'template <class Row>\nclass RowsModel : public Base {\n};\n', {}, 'core/Lists.h:2',
             ['model RowsModel']),
            ('core', '', 'core/Lists.h',
             'class Lists;\n'
             'template <class Row, class Base = Lists> class KeyedModel : public Base {};\n',
             {}, 'core/Lists.h:2', ['model KeyedModel']),
            # ... and the widget rule reaches a model wherever it is defined.
            ('features', SCREEN_USES, 'features/area/View.cpp',
             '#include "ui/Painted.h"\nclass RowModel {\n};\n', {}, 'area/View.cpp:2',
             ['model RowModel', 'must not reach Qt Widgets']),
            # main() is a layer like the others.
            ('app', 'features,shell,ui,core', 'app/main.cpp',
             '#include "shell/Frame.h"\n#include "platform/Reader.h"\n', {}, 'app/main.cpp:2',
             ['app layer may not include']),
        ]
        for layer, may_use, path, text, more, where, words in cases:
            with self.subTest(path=path, text=text.strip(), more=sorted(more)):
                status, said = check(layer, may_use, path, text, more)
                self.assertEqual(status, 1, said)
                self.assertIn(where + ':', said)
                for word in words:
                    self.assertIn(word, said)

    def test_the_forms_each_rule_allows_still_pass(self):
        awaits = {'engine/Awaits.h': '#pragma once\n#include <QCoroFuture>\n'}
        interfaces = {
            'core/Clock.h':
                '#pragma once\nclass Clock {\npublic:\n    virtual long now() const = 0;\n};\n',
            'core/Clock.cpp': '#include "core/Clock.h"\n#include <time.h>\n#include <unistd.h>\n',
            'core/Processes.h': '#pragma once\n#include <sys/types.h>\nclass Processes {\npublic:\n'
                                '    virtual void end(pid_t pid) = 0;\n};\n',
            'shell/Services.h':
                '#pragma once\n#include "monitor/Timers.h"\n#include "core/Clock.h"\n'}
        cases = [
            # The awaiter with its reason on the including line; QCoro headers without it.
            ('shell', 'ui,engine,core', 'shell/Flow.cpp',
             '#include "engine/Awaits.h" // a free function: nothing here can go first\n'
             '#include <QCoroTask>\n#include <QCoroSignal>\n#include <qcoro/qcorotimer.h>\n',
             awaits),
            # Work on the application's own pool, in each form.
            ('engine', 'core', 'engine/Walk.cpp',
             'auto f = QtConcurrent::run (&workerPool(), [] {});\n'
             'auto g = QtConcurrent::mapped(&workerPool(), items, [](int i) { return i; });\n'
             'QtConcurrent::blockingFilter(\n    &workerPool(), items, keep);\n'
             'auto h = QtConcurrent::task([] {})\n    .onThreadPool(workerPool())\n    .spawn();\n'
             'const char* said = "QThreadPool::globalInstance() QtConcurrent::run(";\n'
             '/* QtConcurrent::run([] {}) */ const char c = \'"\';\n', {}),
            # Interfaces whose sources do the Linux work, included by a screen through a shell
            # header and by the interface layer through its own.
            ('features', SCREEN_USES, 'features/area/View.cpp', '#include "shell/Services.h"\n',
             interfaces),
            ('ui', 'core', 'ui/A.cpp', '#include "core/Clock.h"\n#include "ui/Ends.h"\n',
             {**interfaces, 'ui/Ends.h': '#pragma once\n#include "core/Processes.h"\n'}),
            # main() builds the Linux classes, whose headers bring the system's types.
            ('app', 'features,shell,ui,monitor,platform,core', 'app/main.cpp',
             '#include "monitor/Pids.h"\n#include "platform/Reader.h"\n',
             {'monitor/Pids.h': '#pragma once\n#include <sys/types.h>\n'}),
            # Model types in a header of their own, templates too, and a template's parameter.
            ('core', '', 'core/base/RowsModel.h',
             'template <class Row, class Base = List>\nclass RowsModel : public Base {\n};\n', {}),
            ('core', '', 'core/base/Adapter.h',
             'template <class Model>\nclass Adapter {\n    Model* m;\n};\nclass Adapter2;\n', {}),
            ('shell', 'ui,core', 'shell/PaletteModel.cpp',
             '#include "shell/PaletteModel.h"\nstruct PaletteModel::Row {};\n'
             '// class OldModel : public QObject {\n',
             {'shell/PaletteModel.h': 'class PaletteModel {};\n'}),
        ]
        for layer, may_use, path, text, more in cases:
            with self.subTest(path=path, text=text.strip()):
                status, said = check(layer, may_use, path, text, more)
                self.assertEqual(status, 0, said)

    def test_a_folder_reaching_back_to_its_sibling_fails_naming_the_circle(self):
        # (checked file, its text, other files of the layer, what the message must name)
        cases = [
            ('core/low/Back.cpp', '#include "core/mid/Middle.h"\n', {},
             ['core/low', 'core/mid', 'core/mid/Middle.h']),
            # Through a third folder, in each spelling of the include.
            ('core/low/Back.cpp', '#include <core/high/Top.h>\n', {},
             ['core/low', 'core/high', 'core/mid']),
            ('core/low/sub/Back.cpp', '#include "../../high/Top.h"\n', {},
             ['core/low', 'core/high']),
            # The way back runs through a file the check was not given: the whole layer counts.
            ('core/high/View.cpp', '#include "core/mid/Middle.h"\n',
             {'core/low/Wrong.h': '#pragma once\n#include "core/high/Top.h"\n'},
             ['core/high', 'core/mid', 'core/low/Wrong.h']),
        ]
        for path, text, more, named in cases:
            with self.subTest(path=path, include=text.strip(), more=sorted(more)):
                status, said = check('core', '', path, text, more)
                self.assertEqual(status, 1, said)
                self.assertIn(os.path.basename(path), said)
                for name in named:
                    self.assertIn(name, said)

    def test_folders_that_include_one_way_pass(self):
        cases = [
            ('core', '', 'core/high/View.cpp',
             '#include "core/mid/Middle.h"\n#include <core/low/Base.h>\n#include "../low/Base.h"\n',
             {}),
            # A folder of another layer is no sibling, whatever its name.
            ('ui', 'core', 'ui/low/Paint.cpp', '#include "core/high/Top.h"\n',
             {'ui/high/Card.h': '#pragma once\n#include "ui/low/Paint.h"\n',
              'ui/low/Paint.h': '#pragma once\n'}),
        ]
        for layer, may_use, path, text, more in cases:
            with self.subTest(path=path, include=text.strip()):
                status, said = check(layer, may_use, path, text, more)
                self.assertEqual(status, 0, said)


if __name__ == '__main__':
    unittest.main()
