"""The assurance document a generated module carries: what the program's Lean code claims and
proves of each export, what it trusts, and what it assumes of the host's facilities."""

from __future__ import annotations

import json
import typing as _t
from collections.abc import Mapping


class Assurance(Mapping):
    """The document as a read-only mapping of its JSON fields (`program`, `exports`,
    `facilities`, `claims`, ...); `text` is the JSON itself."""

    def __init__(self, text: str, document: _t.Dict[str, _t.Any]) -> None:
        self.text = text
        self._document = document

    @classmethod
    def from_json(cls, text: str) -> "Assurance":
        document = json.loads(text)
        if not isinstance(document, dict):
            raise ValueError("an assurance document is a JSON object")
        return cls(text, document)

    def __getitem__(self, key: str) -> _t.Any:
        return self._document[key]

    def __iter__(self) -> _t.Iterator[str]:
        return iter(self._document)

    def __len__(self) -> int:
        return len(self._document)

    def __repr__(self) -> str:
        return f"<vorpa_py.Assurance of {self._document.get('program')!r}>"
