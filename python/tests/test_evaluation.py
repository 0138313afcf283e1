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
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def local(dataset_dir):
    return ev.evaluate(dataset_dir)


def test_local_evaluation_follows_the_protocol(local):
    assert local["fingers"] == FINGERS + 2 and local["held_out_fingers"] == 1
    assert local["images"] == FINGERS * CAPTURES + 1  # the skipped finger is not read
    assert local["skipped_fingers"] == ["f0040"]
    ident, ver = local["identification"], local["verification"]
    accepted = local["enrolment"]["accepted"]
    # The held-out finger is the last one (f0050, one capture); f0000..f0011 enrol.
    assert local["enrolment"]["attempted"] == FINGERS and ident["open_set_probes"] == 1
    assert ident["genuine_probes"] == 2 * accepted == ver["genuine_pairs"]
    assert ver["impostor_pairs"] == (ident["genuine_probes"] + 1) * accepted - ver["genuine_pairs"]
    assert ident["rank1_correct"] + ident["wrong_finger"] + ident["no_match"] == ident["genuine_probes"]
    assert 0.0 <= ver["eer"] <= 1.0 and not ver["impostor_sampled"]


@pytest.mark.parametrize("max_impostor", [20000, 40])
def test_cluster_evaluation_gives_the_same_figures(dataset_dir, client, max_impostor):
    one = ev.evaluate(dataset_dir, max_impostor=max_impostor, threads=2)
    many = ev.evaluate(dataset_dir, max_impostor=max_impostor, client=client, partitions=5)
    assert many == one
    assert one["verification"]["impostor_sampled"] == (max_impostor == 40)


def test_mapping_datasets_of_images_and_templates_agree(dataset_dir, local):
    as_images = {f: [image(f, c) for c in range(CAPTURES)] for f in range(FINGERS)}
    as_images[40] = [image(40, 0), image(40, 1)]
    as_images[50] = [image(50, 0)]
    as_templates = {f: [fv.extract(i) for i in caps] for f, caps in as_images.items()}
    for data in (as_images, as_templates):
        got = ev.evaluate(data)
        assert {k: v for k, v in got.items() if k != "dataset"} == \
               {k: v for k, v in local.items() if k != "dataset"}


@pytest.mark.parametrize(
    "genuine, impostor, expected",
    [
        # Separated: no error at any point of the crossing.
        ([0.1, 0.2], [0.5, 0.6], {"eer": 0.0, "fnmr_at_fmr_1pct": 0.0}),
        # One genuine beyond every impostor: FNMR 1/2 until FMR reaches 1.
        ([0.1, 0.9], [0.5, 0.6], {"eer": 0.5, "fnmr_at_fmr_1pct": 0.5}),
        # FMR and FNMR meet at 1/2 on the threshold 0.3 itself.
        ([0.2, 0.4], [0.3, 0.8], {"eer": 0.5, "eer_threshold": 0.3,
                                  "fnmr_at_fmr_0_1pct": 0.5}),
        # FNMR - FMR goes from 1/6 to -1/6 between 0.15 and 0.2: halfway.
        ([0.1, 0.2, 0.9], [0.15, 0.5], {"eer": 0.5, "eer_threshold": 0.175,
                                        "fnmr_at_fmr_1pct": 2 / 3}),
    ],
)
def test_metric_definitions(genuine, impostor, expected):
    got = ev.metrics(genuine, impostor)
    for key, value in expected.items():
        assert got[key] == pytest.approx(value), key


@needs_cli
@pytest.mark.parametrize("kind, max_impostor", [("pgm", 20000), ("pgm", 40), ("fvt", 20000)])
def test_figures_equal_the_tools_eval(request, kind, max_impostor):
    directory = request.getfixturevalue("dataset_dir" if kind == "pgm" else "template_dir")
    out = subprocess.run([CLI, "eval", str(directory), "--json", "--max-impostor",
                          str(max_impostor)], capture_output=True, check=True, text=True).stdout
    tool = json.loads(out)
    mine = ev.evaluate(directory, max_impostor=max_impostor)
    for key in ("fingers", "images", "held_out_fingers", "skipped_fingers", "enrolment",
                "identification", "verification"):
        assert mine[key] == tool[key], key


@needs_cli
def test_png_captures_of_the_tool_read_as_the_generator_drew_them(tmp_path):
    subprocess.run([CLI, "synth", "-o", str(tmp_path), "--fingers", "2", "--captures", "2",
                    "--seed", "7"], check=True, capture_output=True)
    for f in range(2):
        for c in range(2):
            assert np.array_equal(ev.read_image(tmp_path / f"f{f:04d}_c{c}.png"), image(f, c))
    assert list(ev.scan_dataset(tmp_path)) == [0, 1]
