# SPDX-License-Identifier: Apache-2.0
# Copyright 2026-2027 The fingervein authors
"""Dataset evaluation: the same figures in one process, on a Dask cluster and
from the command-line tool."""

from __future__ import annotations

import json
import os
import subprocess

import numpy as np
import pytest

import fingervein as fv
from conftest import image
from fingervein import evaluation as ev

distributed = pytest.importorskip("distributed")

FINGERS, CAPTURES = 12, 5
CLI = os.environ.get("FV_CLI")
needs_cli = pytest.mark.skipif(not (CLI and os.access(CLI, os.X_OK)),
                               reason="set FV_CLI to the fingervein tool to compare with it")


def write_pgm(path, img):
    h, w = img.shape
    path.write_bytes(b"P5\n# synthetic\n%d %d\n255\n" % (w, h) + img.tobytes())


def write_fvt(path, img):
    path.write_bytes(fv.extract(img))


def make_dataset(d, write, ext):
    for f in range(FINGERS):
        for c in range(CAPTURES):
            write(d / f"f{f:04d}_c{c}.{ext}", image(f, c))
    # Not captures: ignored.
    (d / "notes.txt").write_text("x")
    (d / f"f0001_cX.{ext}").write_bytes(b"")
    # A finger with too few captures to enrol, and the held-out last finger.
    write(d / f"f0040_c0.{ext}", image(40, 0))
    write(d / f"f0040_c1.{ext}", image(40, 1))
    write(d / f"f0050_c0.{ext}", image(50, 0))
    return d


@pytest.fixture(scope="module")
def dataset_dir(tmp_path_factory):
    return make_dataset(tmp_path_factory.mktemp("dataset"), write_pgm, "pgm")


@pytest.fixture(scope="module")
def template_dir(tmp_path_factory):
    return make_dataset(tmp_path_factory.mktemp("templates"), write_fvt, "fvt")


@pytest.fixture(scope="module")
def failing_dir(tmp_path_factory):
    """The dataset with one capture that is no image and one blank one."""
    d = make_dataset(tmp_path_factory.mktemp("failing"), write_pgm, "pgm")
    (d / "f0001_c1.pgm").write_bytes(b"not an image")
    write_pgm(d / "f0002_c0.pgm", np.full((128, 320), 128, dtype=np.uint8))
    return d


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def local(dataset_dir):
    return ev.evaluate(dataset_dir)


def _counts(rate):
    return {k: rate[k] for k in ("count", "trials", "rate")}


def _without_messages(x):
    if isinstance(x, dict):
        return {k: _without_messages(v) for k, v in x.items() if k != "message"}
    if isinstance(x, list):
        return [_without_messages(v) for v in x]
    return x


def test_local_evaluation_follows_the_protocol(local):
    protocol, ident, ver = local["protocol"], local["identification"], local["verification"]
    assert protocol["fingers"] == FINGERS + 2 and protocol["held_out_fingers"] == 1
    assert local["acquisition"]["captures"] == FINGERS * CAPTURES + 1  # f0040 is not read
    assert protocol["skipped_fingers"] == ["f0040"]
    enrolled = local["enrolment"]["enrolled"]
    # The held-out finger is the last one (f0050, one capture); f0000..f0011 enrol.
    assert protocol["enrolment_fingers"] == FINGERS and ident["non_mated_searches"] == 1
    assert _counts(local["enrolment"]["fte"]) == _counts(ev.proportion(FINGERS - enrolled, FINGERS))
    assert ident["mated_searches"] == 2 * enrolled == ver["genuine_pairs"]
    assert ver["impostor_pairs"] == (ident["mated_searches"] + 1) * enrolled - ver["genuine_pairs"]
    assert ident["correct"] + ident["wrong_finger"] + ident["no_match"] == ident["mated_searches"]
    assert ident["fnir"]["count"] == ident["mated_searches"] - ident["correct"]
    assert 0.0 <= ver["eer"]["rate"] <= 1.0 and not ver["impostor_sampled"]
    # The generalised rates fold the failures to acquire and to enrol in.
    fta, fte = local["acquisition"]["fta"]["rate"], local["enrolment"]["fte"]["rate"]
    fmr, fnmr = ver["fmr"]["rate"], ver["fnmr"]["rate"]
    assert ver["generalised_far"]["rate"] == pytest.approx(fmr * (1 - fta) * (1 - fte))
    assert ver["generalised_frr"]["rate"] == \
        pytest.approx(fte + (1 - fte) * fta + (1 - fte) * (1 - fta) * fnmr)


def test_the_enrolment_gallery_is_a_database_kept_on_request(dataset_dir, local, tmp_path):
    path = tmp_path / "enrolment.db"
    kept = ev.evaluate(dataset_dir, gallery=path)
    assert kept["gallery"] == str(path) and local["gallery"] is None
    assert {k: v for k, v in kept.items() if k != "gallery"} == \
        {k: v for k, v in local.items() if k != "gallery"}
    enrolled = kept["enrolment"]["enrolled_fingers"]
    with fv.Database(path, readonly=True) as db:
        assert db.names() == [e["finger"] for e in enrolled]
        assert db.check() == []
    with pytest.raises(ValueError, match="exists"):
        ev.evaluate(dataset_dir, gallery=path)


@pytest.mark.parametrize("max_impostor", [20000, 40])
def test_cluster_evaluation_gives_the_same_figures(dataset_dir, client, max_impostor):
    one = ev.evaluate(dataset_dir, max_impostor=max_impostor, threads=2)
    many = ev.evaluate(dataset_dir, max_impostor=max_impostor, client=client, partitions=5)
    assert many == one
    assert one["verification"]["impostor_sampled"] == (max_impostor == 40)


def test_failures_to_acquire_and_retries(failing_dir, local, client):
    at3 = ev.evaluate(failing_dir)
    acq = at3["acquisition"]
    natural = {f["capture"] for f in local["acquisition"]["failed_captures"]}
    assert _counts(acq["fta"]) == _counts(ev.proportion(len(natural) + 2, FINGERS * CAPTURES + 1))
    # Captures of one finger share it: the interval is the bootstrap's over
    # fingers, Wilson beside it.
    assert acq["fta"]["interval"] == "two-sided 95%, subsets bootstrap over fingers"
    assert acq["fta"]["wilson"] == ev.proportion(len(natural) + 2, FINGERS * CAPTURES + 1)["wilson"]
    reasons = {f["capture"]: f["reason"] for f in acq["failed_captures"]}
    assert reasons["f0001_c1"] == ev.UNREADABLE and reasons["f0002_c0"] == ev.NO_VEIN
    assert set(reasons) == natural | {"f0001_c1", "f0002_c0"}
    # Two acquired of three attempts: f0001 and f0002 cannot enrol.
    failed = {f["finger"]: f for f in at3["enrolment"]["not_enrolled_fingers"]}
    for finger in ("f0001", "f0002"):
        assert failed[finger]["reason"] == "fewer than three usable captures"
        assert failed[finger]["captures_acquired"] == 2
    # A fourth attempt gives each a fusion of its three acquired captures.
    at4 = ev.evaluate(failing_dir, attempts=4, client=client, partitions=3)
    assert at4 == ev.evaluate(failing_dir, attempts=4)
    outcome = {f["finger"]: f for key in ("enrolled_fingers", "not_enrolled_fingers")
               for f in at4["enrolment"][key]}
    assert outcome["f0001"]["fusions"] == outcome["f0002"]["fusions"] == 1
    assert outcome["f0001"].get("captures", [0, 2, 3]) == [0, 2, 3]
    assert outcome["f0002"].get("captures", [1, 2, 3]) == [1, 2, 3]
    with pytest.raises(ValueError, match="attempts"):
        ev.evaluate(failing_dir, attempts=2)


def test_mapping_datasets_of_images_and_templates_agree(dataset_dir, template_dir, local):
    as_images = {f: [image(f, c) for c in range(CAPTURES)] for f in range(FINGERS)}
    as_images[40] = [image(40, 0), image(40, 1)]
    as_images[50] = [image(50, 0)]
    as_templates = {f: [fv.extract(i) for i in caps] for f, caps in as_images.items()}

    def figures(report, *leave_out):
        # Failure messages name a path or a capture.
        return _without_messages({k: v for k, v in report.items()
                                  if k not in ("dataset",) + leave_out})

    # A mapping gives the figures of the directory of the same captures.
    assert figures(ev.evaluate(as_images)) == figures(local)
    from_templates = ev.evaluate(as_templates)
    assert figures(from_templates) == figures(ev.evaluate(template_dir))
    # Templates give the same decisions as their images; only the capture
    # quality differs, rated from the veins alone without an image.
    assert figures(from_templates, "quality") == figures(local, "quality")


WILSON, RULE_OF_THREE = "two-sided 95%, Wilson score", "rule of three, one-sided 95%"


@pytest.mark.parametrize(
    "x, n, lo, hi, method, wilson",
    [
        # Newcombe (1998), Table I, the Wilson score method.
        (81, 263, 0.2553, 0.3662, WILSON, [0.2553, 0.3662]),
        (1, 29, 0.0061, 0.1718, WILSON, [0.0061, 0.1718]),
        # Nothing, or everything, observed: the rule of three, capped at 1.
        (29, 29, 1 - 3 / 29, 1.0, RULE_OF_THREE, [0.8830, 1.0]),
        (0, 20, 0.0, 0.15, RULE_OF_THREE, [0.0, 0.1611]),
        (0, 2, 0.0, 1.0, RULE_OF_THREE, [0.0, 0.6576]),
    ],
)
def test_intervals(x, n, lo, hi, method, wilson):
    p = ev.proportion(x, n)
    assert p["ci95"] == pytest.approx([lo, hi], abs=5e-5)
    assert p["interval"] == method and p["rate"] == x / n
    assert p["wilson"]["ci95"] == pytest.approx(wilson, abs=5e-5)
    assert ev.wilson_interval(x, n) == tuple(p["wilson"]["ci95"])
    assert ev.proportion(0, 0)["rate"] is None


@pytest.mark.parametrize(
    "genuine, impostor, eer, eer_threshold",
    [
        # Separated: no error at any point of the crossing.
        ([0.1, 0.2], [0.5, 0.6], 0.0, None),
        # One genuine beyond every impostor: FNMR 1/2 until FMR reaches 1.
        ([0.1, 0.9], [0.5, 0.6], 0.5, None),
        # FMR and FNMR meet at 1/2 on the threshold 0.3 itself.
        ([0.2, 0.4], [0.3, 0.8], 0.5, 0.3),
        # FNMR - FMR goes from 1/6 to -1/6 between 0.15 and 0.2: halfway.
        ([0.1, 0.2, 0.9], [0.15, 0.5], 0.5, 0.175),
    ],
)
def test_metric_definitions(genuine, impostor, eer, eer_threshold):
    got = ev.metrics(genuine, impostor)["eer"]
    assert got["rate"] == pytest.approx(eer)
    if eer_threshold is not None:
        assert got["threshold"] == pytest.approx(eer_threshold)
    assert got["ci95"][0] <= got["rate"] <= got["ci95"][1]
    # Two or four impostor pairs resolve no FNMR at FMR 1 % or 0.1 %.
    assert not any(op["resolved"] for op in ev.metrics(genuine, impostor)["fnmr_at_fmr"])


@needs_cli
@pytest.mark.parametrize("kind, max_impostor, attempts, presentations",
                         [("pgm", 20000, 3, 1), ("pgm", 40, 3, 2), ("fvt", 20000, 3, 1),
                          ("failing", 20000, 3, 1), ("failing", 40, 4, 3)])
def test_figures_equal_the_tools_eval(request, kind, max_impostor, attempts, presentations):
    directory = request.getfixturevalue({"pgm": "dataset_dir", "fvt": "template_dir",
                                         "failing": "failing_dir"}[kind])
    out = subprocess.run([CLI, "eval", str(directory), "--json", "--max-impostor",
                          str(max_impostor), "--attempts", str(attempts),
                          "--presentations", str(presentations)],
                         capture_output=True, check=True, text=True).stdout
    tool = json.loads(out)
    mine = ev.evaluate(directory, max_impostor=max_impostor, attempts=attempts,
                       presentations=presentations)
    # FTE at 3 to 6 attempts, the error-versus-discard characteristic and the
    # transactions come with every report.
    assert [a["attempts"] for a in mine["enrolment"]["by_attempts"]] == [3, 4, 5, 6]
    assert len(mine["quality"]["error_versus_discard"]) == 6
    assert mine["identification"]["transactions"]["presentations"] == presentations
    # Figures bit for bit; only the wording of failure messages differs.
    for key in ("protocol", "acquisition", "enrolment", "verification", "identification",
                "quality"):
        assert _without_messages(mine[key]) == _without_messages(tool[key]), key
    for key in ("library", "protocol"):
        assert mine["version"][key] == tool["version"][key]
    assert mine["version"]["tool"].startswith("fingervein.evaluation ")


@needs_cli
def test_png_captures_of_the_tool_read_as_the_generator_drew_them(tmp_path):
    subprocess.run([CLI, "synth", "-o", str(tmp_path), "--fingers", "2", "--captures", "2",
                    "--seed", "7"], check=True, capture_output=True)
    for f in range(2):
        for c in range(2):
            assert np.array_equal(ev.read_image(tmp_path / f"f{f:04d}_c{c}.png"), image(f, c))
    assert list(ev.scan_dataset(tmp_path)) == [0, 1]
