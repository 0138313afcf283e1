# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""The package's public surface: every public module lists its names in
``__all__``, every public name has a docstring of its own, and every
public function and method annotates its parameters and its result, so
that help(), the API pages and type checkers see what a user may call.
Private helpers carry a leading underscore and stay out of ``__all__``."""

from __future__ import annotations

import importlib
import inspect
import pickle

import pytest

import fingervein as fv

MODULES = ["fingervein", "fingervein.capture", "fingervein.database", "fingervein.errors",
           "fingervein.evaluation", "fingervein.gallery", "fingervein.cluster"]


def _module(name):
    if name == "fingervein.cluster":
        pytest.importorskip("distributed")
    return importlib.import_module(name)


def _own_doc(obj) -> bool:
    doc = inspect.getdoc(obj) or ""
    # A NamedTuple without a docstring of its own gets "Name(field, ...)".
    return bool(doc.strip()) and not doc.startswith(f"{getattr(obj, '__name__', '')}(")


def _unannotated(fn) -> list:
    try:
        sig = inspect.signature(fn)
    except (TypeError, ValueError):  # a builtin without a signature
        return []
    missing = [p.name for p in sig.parameters.values()
               if p.name not in ("self", "cls") and p.annotation is inspect.Parameter.empty
               and p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]
    if sig.return_annotation is inspect.Signature.empty and fn.__name__ != "__init__":
        missing.append("return")
    return missing


def _public_members(cls):
    """The public functions and properties a class defines itself."""
    for name, member in vars(cls).items():
        if name.startswith("_") and name != "__init__":
            continue
        if isinstance(member, (classmethod, staticmethod)):
            yield name, member.__func__
        elif isinstance(member, property):
            yield name, member.fget
        elif inspect.isfunction(member):
            yield name, member


@pytest.mark.parametrize("module_name", MODULES)
def test_public_names_have_docstrings_and_annotations(module_name):
    module = _module(module_name)
    assert _own_doc(module), f"{module_name} has no docstring"
    assert hasattr(module, "__all__"), f"{module_name} has no __all__"
    problems = []
    for name in module.__all__:
        obj = getattr(module, name)
        assert not name.startswith("_"), f"{module_name}.{name}: private name in __all__"
        if inspect.ismodule(obj) or not (inspect.isclass(obj) or callable(obj)):
            continue  # constants are documented by #: comments beside them
        if not _own_doc(obj):
            problems.append(f"{name}: no docstring")
        if inspect.isfunction(obj):
            problems += [f"{name}: {p} not annotated" for p in _unannotated(obj)]
        if inspect.isclass(obj):
            for member_name, fn in _public_members(obj):
                where = f"{name}.{member_name}"
                if member_name != "__init__" and not _own_doc(fn):
                    problems.append(f"{where}: no docstring")
                problems += [f"{where}: {p} not annotated" for p in _unannotated(fn)]
    assert not problems, f"{module_name}:\n  " + "\n  ".join(problems)


def test_gallery_helpers_are_private():
    import fingervein.gallery as g
    for name in ("open_regular", "read_range", "replace_file", "refuse_shared_mapping"):
        assert not hasattr(g, name), name
        assert hasattr(g, "_" + name), name


def test_gallery_error_is_public_and_survives_pickling(tmp_path):
    # One class, reached from the package, its errors module and the
    # database module; Dask sends it between processes by pickling.
    from fingervein.errors import GalleryError
    assert fv.GalleryError is GalleryError is fv.database.GalleryError
    assert GalleryError.__module__ == "fingervein.errors" and issubclass(GalleryError, ValueError)
    (tmp_path / "text.db").write_text("not a gallery")
    with pytest.raises(GalleryError) as e:
        fv.Database(tmp_path / "text.db")
    again = pickle.loads(pickle.dumps(e.value))
    assert type(again) is GalleryError and str(again) == str(e.value)
