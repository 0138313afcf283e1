# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""The exceptions of the fingervein package.

Bad arguments raise the built-in ``TypeError`` (a wrong type) and
``ValueError`` (a wrong value, an input the library refuses: a probe that is
not a template, a damaged record file); beside them:

* :class:`GalleryError` (a ``ValueError``): every failure of a gallery
  database, with the library's message and its status name in ``status``;
* :class:`ShardLost` (a ``RuntimeError``): a shard of a
  :class:`fingervein.cluster.ClusterGallery` went with its worker.

    import fingervein as fv
    from fingervein.errors import GalleryError
    try:
        fv.Database("gallery.db").identify(probe)
    except GalleryError as e:
        print(e.status, e)   # FV_CORRUPT_DATA g.db: finger "f0001" (row 2): ...
"""

from __future__ import annotations

from ._gallery import GalleryError

__all__ = ["GalleryError", "ShardLost"]


class ShardLost(RuntimeError):
    """A shard's data went with the worker that held it (a scattered shard of
    a :class:`fingervein.cluster.ClusterGallery`): scatter the gallery
    again."""
