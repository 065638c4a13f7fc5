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
             '#include <cerrno>\n#include <ctime>\n#include <csignal>\n#include <QFile>\n'),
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
            # A model in its own file, a file of several list models, one named ahead of use,
            # and one kept inside a source.
            ('shell', 'ui,core', 'shell/PaletteModel.h',
             'class PaletteModel : public QObject {\n};\n'),
            ('features', SCREEN_USES, 'features/area/ListModels.h',
             'class AppListModel : public QObject {\n};\nclass RowListModel {\n};\n'),
            ('shell', 'ui,core', 'shell/Palette.h', 'class PaletteModel;\nclass Palette {};\n'),
            ('features', SCREEN_USES, 'features/area/View.cpp',
             'class RowModel : public QObject {\n};\n'),
        ]
        for layer, may_use, path, text in cases:
            with self.subTest(path=path, include=text.strip()):
                status, said = check(layer, may_use, path, text)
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
