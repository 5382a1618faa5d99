#!/usr/bin/env bash
# Time of the file-table build step over a synthetic front-end folder shaped like the real one
# (about 26,000 files: WebP icons, script chunks, the catalogue), on two cores, as a ratio against
# tar | gzip -6 of the same folder on the same cores.
#   bench/file_table_build.sh [build dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
tool="$build/tools/file-table/velmora-file-table"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/dist" <<'PY'
import json, os, random, sys
root = sys.argv[1]
rng = random.Random(26193)
def put(path, data):
    full = os.path.join(root, path.lstrip("/"))
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
def icon():
    body = rng.randbytes(rng.randint(1500, 9000))
    return b"RIFF" + len(body).to_bytes(4, "little") + b"WEBPVP8 " + body
shared = [icon() for _ in range(300)]  # the same picture under several names
for i in range(23979):
    put(f"/prop-icons/{i // 1000}/item-{i}.webp", shared[i % 300] if i % 20 == 0 else icon())
for i in range(2126):
    put(f"/catalog-icons/c-{i}.webp", icon())
words = ["const", "function", "return", "weapon", "paint", "sticker", "this", "=>", "render", "material", "uniform"]
def code(size):
    out, n = [], 0
    while n < size:
        line = " ".join(rng.choice(words) + str(rng.randint(0, 99)) for _ in range(12)) + ";\n"
        out.append(line); n += len(line)
    return "".join(out).encode()
for name, size in [("main", 1_800_000), ("themes", 400_000), ("SceneEditor", 300_000), ("sceneAssembly", 120_000),
                   ("exportModel", 200_000), ("startup", 40_000)]:
    put(f"/assets/{name}-x.js", code(size))
    put(f"/assets/{name}-x.css", code(size // 10))
for i in range(31):
    put(f"/assets/model-{i}.glb", rng.randbytes(20_000) + bytes(60_000))
items = [{"id": i, "name": f"Item {i}", "rarity": rng.choice(["covert", "classified"]), "paint": rng.randint(0, 999)} for i in range(30000)]
put("/catalog.json", json.dumps(items).encode())
put("/local-props.json", json.dumps(items[:3000]).encode())
for i in range(32):
    put(f"/pet-materials/m-{i}.png", rng.randbytes(30_000))
for name in ["index.html", "startup.html", "studio-sw.js", "catalog-license.txt", "source2-viewer-license.txt"]:
    put("/" + name, code(5_000))
for i in range(4):
    put(f"/brand/mark-{i}.svg", code(3_000))
PY

files=$(find "$work/dist" -type f | wc -l)
size=$(du -sm "$work/dist" | cut -f1)
seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N); echo "$end - $start" | bc; }
table=$(seconds taskset -c 0,1 "$tool" "$work/dist" "$work/out")
peer=$(seconds taskset -c 0,1 sh -c "tar -cf - -C '$work/dist' . | gzip -6 > '$work/peer.tar.gz'")
stored=$(du -m "$work/out/file_table.blob" | cut -f1)
echo "file table build: $files files, $size MiB in, $stored MiB stored"
echo "  velmora-file-table on 2 cores: ${table} s (budget 60 s)"
echo "  tar | gzip -6 on 2 cores:      ${peer} s"
echo "  ratio: $(echo "scale=2; $table / $peer" | bc)"
