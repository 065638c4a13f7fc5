#!/usr/bin/env python3
"""Checks what the batched build (VARNELLE_UNITY) needs of the sources.

In a batched build a source is compiled together with its batch-mates, so two things that are
harmless apart go wrong:

- Qt's keyword macros (emit, signals, slots) reach every source after the first that includes
  Qt. A source outside Qt that names something `emit` then loses that word without a warning
  (a call `emit(item)` becomes the expression `(item)`). Such names fail this check.
- Two file-local helpers of one name (in an anonymous namespace or static) collide, or one
  silently becomes an overload of the other. Sources that may collide with a batch-mate are
  printed, to be renamed or listed in cmake/unity-apart.txt; the guess is by name only, so it
  is advice, not a failure.

usage: check-batches.py [ROOT]
"""
import os
import re
import sys

BATCH = 8  # CMAKE_UNITY_BUILD_BATCH_SIZE in the top-level CMakeLists.txt

KEYWORD_AS_NAME = re.compile(
    r'\bemit\s*\(|\bemit\b\s*[,)=]|&\s*emit\b|\b(?:signals|slots)\b\s*[=;,)\[.]')
DEFINITIONS = [
    re.compile(r'^(?:static\s+|inline\s+|constexpr\s+|const\s+)*[\w:<>,*&\s]+?[\s*&](\w+)\s*\([^;]*$'),
    re.compile(r'^(?:struct|class|enum class|enum|using)\s+(\w+)'),
    re.compile(r'^(?:static\s+)?(?:constexpr|const|inline constexpr)\s+[\w:<>,\s*&]+?\s(\w+)\s*(?:=|\{|\[)'),
]
NOT_NAMES = {'namespace', 'std', 'QStringLiteral', 'main', 'operator', 'if', 'for', 'while',
             'switch', 'return', 'TEST', 'TEST_F', 'TEST_P'}


def uncommented(line):
    return line.split('//', 1)[0]


def local_names(root, path, header=False):
    """(name, where) of what a source defines file-locally, and what its test-local headers
    define (they come along into the batch)."""
    found = set()
    text = open(path, errors='replace').read()
    if not header:
        for include in re.findall(r'^#include "([^"]+)"', text, re.M):
            for base in (os.path.dirname(path), os.path.join(root, 'tests')):
                candidate = os.path.join(base, include)
                if os.path.exists(candidate) and '/tests/' in os.path.realpath(candidate):
                    found |= local_names(root, candidate, header=True)
                    break
    local = header
    for line in text.splitlines():
        if re.match(r'^namespace\s*\{', line):
            local = True
            continue
        if re.match(r'^\}\s*//\s*namespace\s*$', line) and local and not header:
            local = False
            continue
        if not (local or line.startswith('static ')):
            continue
        if not line or line[0].isspace() or '::' in line.split('(')[0]:
            continue
        for pattern in DEFINITIONS:
            match = pattern.match(line)
            if match:
                if match.group(1) not in NOT_NAMES:
                    found.add((match.group(1), os.path.realpath(path)))
                break
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), '..'))
    apart = set()
    with open(os.path.join(root, 'cmake', 'unity-apart.txt')) as listed:
        apart = {line.strip() for line in listed if line.strip() and not line.startswith('#')}

    failures = []
    for top in ('src', 'tests', 'bench', 'fuzz'):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(folder, name)
                for number, line in enumerate(open(path, errors='replace'), 1):
                    if KEYWORD_AS_NAME.search(uncommented(line)):
                        failures.append(f'{os.path.relpath(path, root)}:{number}: '
                                        f'names something after a Qt keyword: {line.strip()}')

    # Each library and test program batches the sources of one folder, in sorted order.
    for top in ('src', 'tests'):
        for target in sorted(os.listdir(os.path.join(root, top))):
            folder = os.path.join(root, top, target)
            if not os.path.isdir(folder):
                continue
            sources = sorted(os.path.relpath(os.path.join(d, f), root)
                             for d, _, fs in os.walk(folder) for f in fs if f.endswith('.cpp'))
            batched = [s for s in sources if s not in apart]
            for start in range(0, len(batched), BATCH):
                seen = {}
                for source in batched[start:start + BATCH]:
                    names = local_names(root, os.path.join(root, source))
                    clash = sorted(n for n, where in names if n in seen and seen[n][1] != where)
                    if clash:
                        print(f'advice: {source} may collide with {seen[clash[0]][0]} on '
                              f'{", ".join(clash[:3])}')
                    for n, where in names:
                        seen.setdefault(n, (source, where))

    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
