#!/usr/bin/env bash
# Starts vsftpd on loopback and measures qvtf-cli against curl and lftp on
# the same files. Run as root (it creates the FTP user).
#   bench/ftp_bench.sh [BUILD_DIR]
# Settings (environment):
#   BENCH_SIZE_MB  size of the big file, 1024 by default
#   BENCH_REPEAT   runs of each measure, 5 by default; the table shows medians
#   BENCH_ONLY=big only the two big transfers (quicker, for tuning)
#   BENCH_ONLY=queue only the two transfers through the queue
#   BENCH_ONLY=small only the 1000 small files, on one session and on five
#                  workers (no big file is made)
#   BENCH_ONLY=mlsd  only the 10,000-entry listing as MLSD, against pyftpdlib
#   BENCH_RT=1     run server and clients at real-time priority (chrt -f 10);
#                  off by default, so the numbers are what a user sees
# Each repetition runs qvtf-cli and its rival back to back (a pair), taking
# turns at going first, so a change in the machine's load hits both alike.
# For every measure the table gives the median wall time and the median CPU
# time (user + system, all threads) of each client and their ratios
# (qvtf-cli / other, lower is better). On a busy machine wall times follow
# the scheduler more than the program; CPU times stay comparable, so read
# those first and note the load printed above and below the table.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
case "$build" in /*) cli="$build/bin/qvtf-cli" ;; *) cli="$PWD/$build/bin/qvtf-cli" ;; esac
[ -x "$cli" ] || { echo "build qvtf-cli first ($cli)" >&2; exit 2; }
for tool in /usr/sbin/vsftpd curl lftp /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
size_mb="${BENCH_SIZE_MB:-1024}"
repeat="${BENCH_REPEAT:-5}"
user=qvtfbench; pass=Qvtf-bench-pw1
id "$user" >/dev/null 2>&1 || useradd -M -d /tmp -s /bin/sh "$user"
echo "$user:$pass" | chpasswd

# vsftpd_conf; run, pair, median, maximum, ratio: paired measurements.
source bench/bench_pairs.sh

work=$(mktemp -d /tmp/qvtf-bench.XXXXXX)
chmod 755 "$work"
root="$work/root"; mkdir -p "$root/many" "$root/list" "$work/empty" "$work/local" "$work/m"
port=$(( 20000 + RANDOM % 20000 ))
vsftpd_conf "$port" "$root" > "$work/vsftpd.conf"
chmod 600 "$work/vsftpd.conf"
only="${BENCH_ONLY:-}"
case "$only" in small|mlsd) ;; *) head -c $((size_mb * 1048576)) /dev/urandom > "$root/big" ;; esac
for i in $(seq 1 1000); do head -c 4096 /dev/urandom > "$root/many/f$i"; done
for i in $(seq 1 10000); do : > "$root/list/entry_$i"; done
chown -R "$user" "$root"
usermod -d "$root" "$user"

rt=()
if [ "${BENCH_RT:-0}" = 1 ]; then
  chrt -f 10 true 2>/dev/null && rt=(chrt -f 10) || echo "warning: real-time priority not available" >&2
fi
"${rt[@]}" /usr/sbin/vsftpd "$work/vsftpd.conf" & server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

export QVTF_PASSWORD="$pass"
q=(--host 127.0.0.1 --port "$port" --user "$user")
url="ftp://$user:$pass@127.0.0.1:$port"

load_before=$(uptime)
if [ "$only" = "" ] || [ "$only" = big ]; then
down_before="rm -f $work/local/big.q $work/local/big.c"
BEFORE="$down_before" pair q_down "$cli" "${q[@]}" get big "$work/local/big.q" -- \
  c_down curl -s -o "$work/local/big.c" "$url/big"
cmp -s "$work/local/big.q" "$root/big" || echo "warning: qvtf-cli download differs from the original" >&2
cmp -s "$work/local/big.c" "$root/big" || echo "warning: curl download differs from the original" >&2
BEFORE="rm -f $root/up.q $root/up.c" pair q_up "$cli" "${q[@]}" put "$root/big" up.q -- \
  c_up curl -s -T "$root/big" "$url/up.c"
cmp -s "$root/up.q" "$root/big" || echo "warning: qvtf-cli upload differs from the original" >&2
rm -f "$work/local/big."* "$root/up."*
fi

# Through the transfer queue: one big file on a worker connection, and a
# folder of 1000 small files on five.
if [ "$only" = "" ] || [ "$only" = queue ]; then
BEFORE="rm -rf $work/local/qb $work/local/big.c; mkdir -p $work/local/qb" pair q_qbig \
  "$cli" "${q[@]}" --threads 1 download big "$work/local/qb" -- c_qbig curl -s -o "$work/local/big.c" "$url/big"
cmp -s "$work/local/qb/big" "$root/big" || echo "warning: qvtf-cli queued download differs from the original" >&2
fi
if [ "$only" = "" ] || [ "$only" = queue ] || [ "$only" = small ]; then
# The folders of the last pair are moved aside, not deleted: ext4 skips
# recently freed inodes one by one when it makes a file, so deleting 2000
# files before each run would measure that scan more than the clients.
mkdir -p "$work/aside"
BEFORE="[ -d $work/local/qp ] && mv $work/local/qp $work/aside/qp.\$i; [ -d $work/local/lp ] && mv $work/local/lp $work/aside/lp.\$i; mkdir -p $work/local/qp" pair q_par \
  "$cli" "${q[@]}" --threads 5 download many "$work/local/qp" -- \
  l_par lftp -u "$user,$pass" -p "$port" -e "mirror --parallel=5 many $work/local/lp; bye" 127.0.0.1
diff -r "$work/local/qp/many" "$root/many" >/dev/null || echo "warning: qvtf-cli queued folder differs" >&2
diff -r "$work/local/lp" "$root/many" >/dev/null || echo "warning: lftp mirror differs" >&2
rm -rf "$work/local/qb" "$work/local/qp" "$work/local/lp" "$work/local/big.c"
fi

if [ "$only" = "" ] || [ "$only" = small ]; then
script="cd many"; for i in $(seq 1 1000); do script="$script; get f$i $work/local/q/f$i"; done
mkdir -p "$work/aside"
BEFORE="[ -d $work/local/q ] && mv $work/local/q $work/aside/q.\$i; [ -d $work/local/l ] && mv $work/local/l $work/aside/l.\$i; mkdir -p $work/local/q $work/local/l" pair q_many "$cli" "${q[@]}" -c "$script" -- \
  l_many lftp -u "$user,$pass" -p "$port" -e "set net:connection-limit 1; set cmd:parallel 1; lcd $work/local/l; cd many; mget f*; bye" 127.0.0.1
fi
if [ "$only" = "" ]; then
pair q_list "$cli" "${q[@]}" ls list -- l_list lftp -u "$user,$pass" -p "$port" -e "cls -l list; bye" 127.0.0.1
fi
# The same folder from a server that offers MLSD: both clients list it as
# machine lines.
if [ "$only" = "" ] || [ "$only" = mlsd ]; then
[ -d "$root/list" ] && [ "$(ls "$root/list" | wc -l)" -ge 10000 ] || { mkdir -p "$root/list"; for i in $(seq 1 10000); do : > "$root/list/entry_$i"; done; }
pyport=$((port + 100))
"${rt[@]}" /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$pyport" -d "$root" -u "$user" -P "$pass" \
  > "$work/pyftpdlib.log" 2>&1 & pyserver=$!
trap 'kill $server $pyserver 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
pq=(--host 127.0.0.1 --port "$pyport" --user "$user")
pair q_mlsd "$cli" "${pq[@]}" ls list -- l_mlsd lftp -u "$user,$pass" -p "$pyport" -e "cls -l list; bye" 127.0.0.1
fi
load_after=$(uptime)

echo "qvtf-cli against curl and lftp, vsftpd on loopback, $(nproc) CPUs"
echo "medians of $repeat paired runs; priority: $([ ${#rt[@]} -gt 0 ] && echo 'real-time (BENCH_RT=1)' || echo normal)"
echo "load before: $load_before"
printf '\n%-34s %15s %15s %13s\n' "" "qvtf-cli" "other" "qvtf / other"
printf '%-34s %7s %7s %7s %7s %6s %6s\n' "measure" wall cpu wall cpu wall cpu
row() {
  local title=$1 a=$2 b=$3
  local aw ac bw bc
  aw=$(median "$a" 1); ac=$(median "$a" 2); bw=$(median "$b" 1); bc=$(median "$b" 2)
  printf '%-34s %7.2f %7.2f %7.2f %7.2f %6s %6s\n' "$title" "$aw" "$ac" "$bw" "$bc" "$(ratio "$aw" "$bw")" "$(ratio "$ac" "$bc")"
}
if [ "$only" = "" ] || [ "$only" = big ]; then
  row "${size_mb} MiB download (curl)" q_down c_down
  row "${size_mb} MiB upload (curl)" q_up c_up
fi
if [ "$only" = "" ] || [ "$only" = small ]; then
  row "1000 x 4 KiB download (lftp mget)" q_many l_many
fi
[ "$only" = "" ] && row "10,000-entry listing (lftp cls -l)" q_list l_list
{ [ "$only" = "" ] || [ "$only" = mlsd ]; } && row "10,000-entry MLSD listing (lftp cls -l)" q_mlsd l_mlsd
if [ "$only" = "" ] || [ "$only" = queue ]; then
  row "${size_mb} MiB through the queue (curl)" q_qbig c_qbig
fi
if [ "$only" = "" ] || [ "$only" = queue ] || [ "$only" = small ]; then
  row "1000 x 4 KiB, 5 workers (lftp mirror)" q_par l_par
fi
echo "(seconds; cpu = user + system)"
{ [ "$only" = "" ] || [ "$only" = big ]; } && echo "peak memory of qvtf-cli: download $(( $(maximum q_down 3) / 1024 )) MiB, upload $(( $(maximum q_up 3) / 1024 )) MiB (curl: $(( $(maximum c_down 3) / 1024 )) MiB)"
echo "load after:  $load_after"
echo "targets: big transfers cpu <= 1.2 and wall <= 1.1; listing wall <= 1.25; MLSD listing <= 0.5; memory < 40 MiB;"
echo "         1000 small files on one session wall and cpu <= 0.8;"
echo "         through the queue: big wall <= 1.11 (0.9 of curl's throughput), 5 workers wall <= 0.5"
