#!/usr/bin/env bash
# Runs every benchmark row that has a peer or a goal, in paired runs (the repetitions of all
# rows of one program interleaved at random, so that ours and the peer alternate), and
# prints per row the medians of ours and of the peer, their ratio, the goal and whether it
# is met, the best and the worst row, and the machine's load before and after each
# program. Every row is equal work on both sides; bench/README.md says what each side does.
#
#   bench/peers.sh [build folder] [repetitions]     (defaults: build, 3)
#
# The pictures are made once (ImageMagick, exiftool) in the folders below, so later runs
# use the same files: FOTARIUM_THUMBNAIL_JPEGS (/tmp/fotarium-thumbjpegs),
# FOTARIUM_IMPORT_JPEGS (/tmp/fotarium-importjpegs), FOTARIUM_METADATA_JPEGS
# (/tmp/fotarium-metajpegs).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
reps=${2:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export FOTARIUM_THUMBNAIL_JPEGS=${FOTARIUM_THUMBNAIL_JPEGS:-/tmp/fotarium-thumbjpegs}
export FOTARIUM_IMPORT_JPEGS=${FOTARIUM_IMPORT_JPEGS:-/tmp/fotarium-importjpegs}
export FOTARIUM_IMPORT_COUNT=${FOTARIUM_IMPORT_COUNT:-100}
export FOTARIUM_METADATA_JPEGS=${FOTARIUM_METADATA_JPEGS:-/tmp/fotarium-metajpegs}

run() { # name program filter
  local name=$1 program=$2 filter=$3
  echo "== $name: load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  echo "$name before $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load"
  "$build/bench/$program" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null 2>"$out/$name.log" ||
    { cat "$out/$name.log" >&2; exit 1; }
  echo "$name after $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/load"
}

run decode bench_decode 'DecodeFull24MP|PeerTjbench'
run thumbs bench_thumbnails 'HostThumbnail(Fast|HighQuality)/|PeerVipsthumbnail/'
run import bench_import 'ImportWindowAllCores|PeerVipsthumbnailProcesses'
run metadata bench_metadata 'Metadata|Peer'
run filters bench_filters 'BM_Filter|BM_PeerVips'
run search bench_categories 'SearchTwoWords|FirstSearch|PeerFirstSearch'
run firstex bench_pictures 'FirstExSelection|PeerFirstEx'
run insert bench_dblocal 'Insert20000Pictures'
run geotag bench_geotag 'BM_GeotagPure(/|$)|GeotagCommand'

python3 - "$out" <<'EOF'
import json, sys, os
out = sys.argv[1]

def medians(name):
    data = json.load(open(os.path.join(out, name + '.json')))
    result = {}
    for b in data['benchmarks']:
        if b.get('aggregate_name') == 'median':
            result[b['run_name']] = b
        if b.get('error_occurred'):
            result[b['run_name']] = b
    return result

def ms(entry):
    if entry.get('error_occurred'):
        raise ValueError(entry.get('error_message', 'error'))
    scale = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1000.0}[entry['time_unit']]
    return entry['real_time'] * scale

def find(table, key):
    for run_name, entry in table.items():
        if run_name == key or run_name.startswith(key + '/'):
            return entry
    raise KeyError(key)

tasks = ['blur 3x3', 'blur 5x5', 'blur 5x5 box', 'sharpen 3x3', 'sharpen 5x5', 'equalise', 'colour matrix (recomb)',
         'brightness and contrast (linear)']
vips = ['conv', 'conv', 'conv', 'conv', 'conv', 'hist_equal', 'recomb', 'linear']
goals = [1.0, 1.0, 1.0, 1.0, 1.0, 1.0, None, None]
# (task, program, ours, peer or None, peer name, goal: ratio or absolute ms, note counter)
rows = [
    ('full decode 24 MP', 'decode', 'BM_DecodeFull24MP', 'BM_PeerTjbenchDecode24MP', 'tjbench', None, None),
    ('thumbnails, fast, 1 thread', 'thumbs', 'BM_HostThumbnailFast', 'BM_PeerVipsthumbnail', 'vipsthumbnail, 1 thread', None, None),
    ('thumbnails, high quality, 1 thread', 'thumbs', 'BM_HostThumbnailHighQuality', 'BM_PeerVipsthumbnail', 'vipsthumbnail, 1 thread', None, None),
    ('import of 100 12-MP JPEGs, all cores', 'import', 'BM_ImportWindowAllCores', 'BM_PeerVipsthumbnailProcesses', 'vipsthumbnail processes', ('ratio', 0.8), 'main_thread_syncs'),
    ('metadata of 1,000 JPEGs, 3 tags', 'metadata', 'BM_MetadataOfThousandJpegs', 'BM_PeerExiv2Library', 'exiv2 library', ('ratio', 1.0), None),
    ('metadata of 1,000 JPEGs, 3 tags', 'metadata', 'BM_MetadataOfThousandJpegs', 'BM_PeerExiv2Tool', 'exiv2 -Pv (process)', None, None),
    ('metadata of 1,000 JPEGs, 3 tags', 'metadata', 'BM_MetadataOfThousandJpegs', 'BM_PeerExiftool', 'exiftool (process)', None, None),
]
for i, (task, op, goal) in enumerate(zip(tasks, vips, goals)):
    for threads, label in ((1, '1 thread'), (0, 'all cores')):
        rows.append((f'{task} 24 MP, {label}', 'filters', f'BM_Filter/task:{i}/threads:{threads}',
                     f'BM_PeerVips/task:{i}/threads:{threads}', f'vips {op}', ('ratio', goal) if goal else None, None))
rows += [
    ('search two words, 50,000 pictures', 'search', 'BM_SearchTwoWords/50000', 'BM_PeerSearchTwoWordsCApi/50000', 'same search, C API', None, None),
    ('first search after opening, 50,000 pictures', 'search', 'BM_FirstSearchAfterOpening/pictures:50000/idle:300', 'BM_PeerFirstSearchCApi/50000', 'same search, new connection', ('ms', 20), None),
    ('first search at once after opening', 'search', 'BM_FirstSearchAfterOpening/pictures:50000/idle:0', 'BM_PeerFirstSearchCApi/50000', 'same search, new connection', None, None),
    ('FirstEx 10,000 of 50,000 by date', 'firstex', 'BM_FirstExSelectionSortedByDate', 'BM_PeerFirstExSameSqlCApi', 'same SQL, C API', None, None),
    ('insert 20,000 pictures', 'insert', 'BM_Insert20000Pictures', 'BM_PeerInsert20000PicturesCApi', 'prepared statements, C API', None, None),
    ('geotag search, 10,000 pictures, 100,000 points', 'geotag', 'BM_GeotagPure', None, '', ('ms', 5), None),
    ('"Calculate coordinates", 10,000 pictures', 'geotag', 'BM_GeotagCommand', None, '', ('ms', 1000), None),
]
tables = {}
print('| task | ours (ms) | peer (ms) | peer | ratio | goal | met |')
print('|---|---|---|---|---|---|---|')
ratios = []
for task, program, ours, peer, peer_name, goal, note in rows:
    table = tables.setdefault(program, medians(program))
    try:
        entry = find(table, ours)
        a = ms(entry)
        b = ms(find(table, peer)) if peer else None
    except (KeyError, ValueError) as e:
        print(f'| {task} | - | - | {peer_name} | {e} | | |')
        continue
    ratio = a / b if b else None
    if ratio is not None:
        ratios.append((ratio, task, peer_name))
    goal_text, met = '', ''
    if goal:
        kind, value = goal
        goal_text = f'<= {value}x' if kind == 'ratio' else f'<= {value} ms'
        met = 'yes' if (ratio if kind == 'ratio' else a) <= value else 'no'
    extra = f' ({note} {entry[note]:.0f})' if note and note in entry else ''
    peer_text = f'{b:.1f}' if b else ''
    ratio_text = f'{ratio:.2f}' if ratio is not None else ''
    print(f'| {task}{extra} | {a:.1f} | {peer_text} | {peer_name} | {ratio_text} | {goal_text} | {met} |')
if ratios:
    best, worst = min(ratios), max(ratios)
    print(f'\nbest row: {best[1]} against {best[2]}, {best[0]:.2f}x; worst row: {worst[1]} against {worst[2]}, {worst[0]:.2f}x')
print('\nload (1, 5, 15 min) before and after each program:')
print(open(os.path.join(out, 'load')).read(), end='')
EOF
