#!/usr/bin/env bash
# Runs each benchmark that has a peer beside it, in paired runs (the repetitions of all
# benchmarks of one program interleaved at random), and prints per task the medians of
# ours and of the peer, their ratio, the machine's load before and after, and the peak
# memory of the high-quality thumbnails run alone.
#
#   bench/peers.sh [build folder] [repetitions]     (defaults: build, 3)
#
# The thumbnail pictures are made once in FOTARIUM_THUMBNAIL_JPEGS (default
# /tmp/fotarium-thumbjpegs) with ImageMagick, so later runs use the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export FOTARIUM_THUMBNAIL_JPEGS=${FOTARIUM_THUMBNAIL_JPEGS:-/tmp/fotarium-thumbjpegs}

run() { # name program filter
  local name=$1 program=$2 filter=$3
  echo "== $name: load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null 2>"$out/$name.log" ||
    { cat "$out/$name.log" >&2; exit 1; }
  echo "$name $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load"
}

run decode bench_decode 'DecodeFull24MP|PeerTjbench'
run thumbs bench_thumbnails 'Thumbnail|Vipsthumbnail'
run metadata bench_metadata 'Metadata|Peer'
run filters bench_filters 'ColorMatrix/|Sharpening/level:(1|4)/|PeerVips'
run search bench_categories 'SearchTwoWords'
run firstex bench_pictures 'FirstExSelection|PeerFirstEx'
run insert bench_dblocal 'Insert20000Pictures'
# Memory: the high-quality thumbnails in a process of their own.
"$build/bench/bench_thumbnails" --benchmark_filter='BM_EngineThumbnailHighQuality/' --benchmark_format=json \
  --benchmark_out="$out/memory.json" --benchmark_out_format=json >/dev/null 2>&1

python3 - "$out" <<'EOF'
import json, sys, os
out = sys.argv[1]

def medians(name):
    data = json.load(open(os.path.join(out, name + '.json')))
    result = {}
    for b in data['benchmarks']:
        if b.get('aggregate_name') == 'median':
            result[b['run_name']] = b
    return result

def ms(entry):
    scale = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1000.0}[entry['time_unit']]
    return entry['real_time'] * scale

def find(table, key):
    for run_name, entry in table.items():
        if run_name == key or run_name.startswith(key + '/'):
            return entry
    raise KeyError(key)

rows = [
    ('full decode 24 MP', 'decode', 'BM_DecodeFull24MP', 'BM_PeerTjbenchDecode24MP', 'tjbench', None),
    ('thumbnails, fast, 1 thread (engine)', 'thumbs', 'BM_EngineThumbnailFast', 'BM_PeerVipsthumbnail', 'vipsthumbnail', None),
    ('thumbnails, fast, 1 thread (host)', 'thumbs', 'BM_HostThumbnailFast', 'BM_PeerVipsthumbnail', 'vipsthumbnail', None),
    ('thumbnails, high quality, 1 thread (engine)', 'thumbs', 'BM_EngineThumbnailHighQuality', 'BM_PeerVipsthumbnail', 'vipsthumbnail', None),
    ('thumbnails, high quality, 1 thread (host)', 'thumbs', 'BM_HostThumbnailHighQuality', 'BM_PeerVipsthumbnail', 'vipsthumbnail', None),
    ('thumbnails, all cores', 'thumbs', 'BM_EngineThumbnailHighQualityAllCores', 'BM_PeerVipsthumbnailProcesses/idle:0', 'vipsthumbnail processes', None),
    ('thumbnails, all cores, peer at idle priority too', 'thumbs', 'BM_EngineThumbnailHighQualityAllCores', 'BM_PeerVipsthumbnailProcesses/idle:1', 'vipsthumbnail processes (chrt --idle)', None),
    ('metadata of 1,000 JPEGs', 'metadata', 'BM_MetadataOfThousandJpegs', 'BM_PeerExiv2pa', 'exiv2 -pa', None),
    ('metadata of 1,000 JPEGs', 'metadata', 'BM_MetadataOfThousandJpegs', 'BM_PeerExiftool', 'exiftool', None),
    ('colour matrix 24 MP, 1 thread', 'filters', 'BM_ColorMatrix/threads:1', 'BM_PeerVipsRecomb/threads:1', 'vips recomb, 1 thread', 'BM_PeerVipsCopy/threads:1'),
    ('colour matrix 24 MP, all cores', 'filters', 'BM_ColorMatrix/threads:0', 'BM_PeerVipsRecomb/threads:0', 'vips recomb', 'BM_PeerVipsCopy/threads:0'),
    ('3x3 convolution 24 MP, 1 thread', 'filters', 'BM_Sharpening/level:1/threads:1', 'BM_PeerVipsConv/threads:1/size:3', 'vips conv, 1 thread', 'BM_PeerVipsCopy/threads:1'),
    ('3x3 convolution 24 MP, all cores', 'filters', 'BM_Sharpening/level:1/threads:0', 'BM_PeerVipsConv/threads:0/size:3', 'vips conv', 'BM_PeerVipsCopy/threads:0'),
    ('5x5 convolution 24 MP, 1 thread', 'filters', 'BM_Sharpening/level:4/threads:1', 'BM_PeerVipsConv/threads:1/size:5', 'vips conv, 1 thread', 'BM_PeerVipsCopy/threads:1'),
    ('5x5 convolution 24 MP, all cores', 'filters', 'BM_Sharpening/level:4/threads:0', 'BM_PeerVipsConv/threads:0/size:5', 'vips conv', 'BM_PeerVipsCopy/threads:0'),
    ('search two words, 50,000 pictures', 'search', 'BM_SearchTwoWords/50000', 'BM_PeerSearchTwoWordsCApi/50000', 'former SQL, C API', None),
    ('FirstEx 10,000 of 50,000 by date', 'firstex', 'BM_FirstExSelectionSortedByDate', 'BM_PeerFirstExSameSqlCApi', 'same SQL, C API', None),
    ('insert 20,000 pictures', 'insert', 'BM_Insert20000Pictures', 'BM_PeerInsert20000PicturesCApi', 'prepared statements, C API', None),
]
tables = {}
# Where the peer is a process that reads and writes the picture, the last column sets ours
# against the peer less its copy of the same picture (process start, reading, writing).
print('| task | ours (ms) | peer (ms) | peer | ratio | peer less copy (ms) | ratio to that |')
print('|---|---|---|---|---|---|---|')
for task, program, ours, peer, peer_name, baseline in rows:
    table = tables.setdefault(program, medians(program))
    a, b = ms(find(table, ours)), ms(find(table, peer))
    rest = ''
    if baseline:
        c = b - ms(find(table, baseline))
        rest = f' {c:.1f} | {a / c:.2f} |' if c > 0 else ' - | - |'
    else:
        rest = ' | |'
    print(f'| {task} | {a:.1f} | {b:.1f} | {peer_name} | {a / b:.2f} |{rest}')
memory = json.load(open(os.path.join(out, 'memory.json')))['benchmarks'][0]
print(f"\nhigh-quality thumbnails alone: peak resident memory {memory['peak_MiB']:.0f} MiB")
print('\nload (1, 5, 15 min) after each program:')
print(open(os.path.join(out, 'load')).read(), end='')
EOF
