"""Checks that namespaces follow folders.

A name's namespace tells its folder: `vorpa::config::ProjectFile` is in `config/`,
`vorpa::codegen::go::...` in `codegen/go/`. The longest run of a namespace's leading names
that spells a folder of the tree (`::` for `/`) is the folder it names; a file may declare
only namespaces that name its own folder or one that holds it, so `codegen/core/` and
`driver/records/` share their parent's (`vorpa::codegen`, `vorpa::driver`) and a name of its
own below that (`vorpa::config::toml_reading`) names no other folder."""

import re

NAMESPACE = re.compile(r"^\s*namespace\s+(vorpa(?:::\w+)*)\s*\{", re.MULTILINE)


def declared(path):
    return NAMESPACE.findall(path.read_text(encoding="utf-8"))


def named_folder(root, namespace):
    """The folder (relative, ending in /) that `namespace` names, or None."""
    names = namespace.split("::")[1:]
    for length in range(len(names), 0, -1):
        folder = "/".join(names[:length]) + "/"
        if (root / folder).is_dir():
            return folder
    return None


def namespace_problems(root, path, allowed=lambda source, namespace: False):
    """What is wrong with the namespaces `path` declares, unless `allowed(source, namespace)`
    (the source relative to the root) lets one be."""
    relative = path.relative_to(root).as_posix()
    own = relative.rsplit("/", 1)[0] + "/" if "/" in relative else ""
    found = []
    for namespace in declared(path):
        if allowed(relative, namespace):
            continue
        folder = named_folder(root, namespace)
        if folder is None:
            found.append(f"{relative} declares namespace {namespace}, which names no folder")
        elif not own.startswith(folder):
            found.append(f"{relative} declares namespace {namespace}, which is {folder}'s, "
                         f"not {own}'s")
    return found
