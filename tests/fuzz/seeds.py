"""Writes the seed corpus of each fuzz target into DIR/<target>/: the cases kept
in tests/fuzz/seeds.json, the deep-link table of tests/unit/app and, when the
shared test data is there, the URL and Z85 tables. Usage: seeds.py DIR [TESTDATA_DIR]"""
import hashlib
import json
import os
import sys
from pathlib import Path

out = Path(sys.argv[1])
testdata = Path(sys.argv[2]) if len(sys.argv) > 2 else None


def put(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    d = out / target
    d.mkdir(parents=True, exist_ok=True)
    (d / hashlib.sha1(data).hexdigest()).write_bytes(data)


for target, cases in json.loads((Path(__file__).parent / "seeds.json").read_text()).items():
    for case in cases:
        put(target, case)

# The deep-link table of the unit tests, accepted and refused arguments alike.
deep_links = Path(__file__).resolve().parents[1] / "unit/app/deep_links.json"
for kind in ("accepted", "refused"):
    for case in json.loads(deep_links.read_text())[kind]:
        put("deep_link_fuzz", case[0])

if testdata and (testdata / "urltestdata.json").exists():
    for case in json.loads((testdata / "urltestdata.json").read_text()):
        if isinstance(case, dict):
            put("url_fuzz", case["input"])
            if case.get("base"):
                put("url_fuzz", case["base"] + "\n" + case["input"])
if testdata and (testdata / "urlpatterntestdata.json").exists():
    # Lone surrogates in the table become U+FFFD, as the pattern interface reads them.
    table = (testdata / "urlpatterntestdata.json").read_text()
    for case in json.loads(table):
        args = case["pattern"]
        texts = [a for a in args[:1] if isinstance(a, str)]
        texts += [a["pathname"] for a in args[:1] if isinstance(a, dict) and "pathname" in a]
        urls = [i for i in case.get("inputs", [])[:1] if isinstance(i, str)] or ["https://example.com/"]
        for text in texts:
            put("url_pattern_fuzz", (text + "\n" + urls[0]).encode("utf-8", "replace"))
if testdata and (testdata / "z85.json").exists():
    for case in json.loads((testdata / "z85.json").read_text()):
        put("z85_fuzz", case["z85"])
        put("z85_fuzz", bytes.fromhex(case["hex"]))
