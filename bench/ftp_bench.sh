#!/usr/bin/env bash
# Starts vsftpd on loopback and measures qvtf-cli against curl and lftp on
# the same files, printing the ratios. Run as root (creates the FTP user).
#   bench/ftp_bench.sh [BUILD_DIR]      BENCH_SIZE_MB=1024 by default
# Each measure is the best of BENCH_REPEAT runs (3). Server and clients run
# at the same real-time priority (BENCH_RT=0 turns that off): on a small
# machine that is also building, scheduling delays otherwise decide the
# ratios, and they hit a client with several threads harder than one with one.
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cli="$PWD/$build/bin/qvtf-cli"
[ -x "$cli" ] || { echo "build qvtf-cli first ($cli)" >&2; exit 2; }
size_mb="${BENCH_SIZE_MB:-1024}"
user=qvtfbench; pass=Qvtf-bench-pw1
id "$user" >/dev/null 2>&1 || useradd -M -d /tmp -s /bin/sh "$user"
echo "$user:$pass" | chpasswd

work=$(mktemp -d /tmp/qvtf-bench.XXXXXX)
chmod 755 "$work"
root="$work/root"; mkdir -p "$root/many" "$root/list" "$work/empty" "$work/local"
port=$(( 20000 + RANDOM % 20000 ))
cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
seccomp_sandbox=NO
secure_chroot_dir=$work/empty
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$root
pasv_enable=YES
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 60))
port_enable=YES
connect_from_port_20=NO
pam_service_name=vsftpd
userlist_enable=NO
tcp_wrappers=NO
CONF
chmod 600 "$work/vsftpd.conf"
head -c $((size_mb * 1048576)) /dev/urandom > "$root/big"
for i in $(seq 1 1000); do head -c 4096 /dev/urandom > "$root/many/f$i"; done
for i in $(seq 1 10000); do : > "$root/list/entry_$i"; done
chown -R "$user" "$root"
usermod -d "$root" "$user"
export QVTF_PASSWORD="$pass"
rt0=(); [ "${BENCH_RT:-1}" = 1 ] && command -v chrt >/dev/null && rt0=(chrt -f 10)
"${rt0[@]}" /usr/sbin/vsftpd "$work/vsftpd.conf" & server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

export QVTF_PASSWORD="$pass"
q=(--host 127.0.0.1 --port "$port" --user "$user")
url="ftp://$user:$pass@127.0.0.1:$port"
now() { date +%s.%N; }
repeat="${BENCH_REPEAT:-3}"
rt=()
[ "${BENCH_RT:-1}" = 1 ] && command -v chrt >/dev/null && chrt -f 10 true 2>/dev/null && rt=(chrt -f 10)
# Best wall time of $repeat runs; BEFORE, when set, runs ahead of each run.
timed() {
  local best="" t0 t
  for _ in $(seq 1 "$repeat"); do
    [ -n "${BEFORE:-}" ] && eval "$BEFORE"
    t0=$(now); "${rt[@]}" "$@" >/dev/null 2>&1; t=$(echo "$(now) - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
ratio() { echo "scale=3; $1 / $2" | bc -l; }

t_q_down=$(timed "$cli" "${q[@]}" get big "$work/local/big.q")
t_c_down=$(timed curl -s -o "$work/local/big.c" "$url/big")
cmp -s "$work/local/big.q" "$root/big" || echo "warning: qvtf-cli download differs" >&2
t_q_up=$(timed "$cli" "${q[@]}" put "$work/local/big.q" up.q)
t_c_up=$(timed curl -s -T "$work/local/big.c" "$url/up.c")
peak=$( { /usr/bin/time -v "$cli" "${q[@]}" get big "$work/local/big.m" >/dev/null; } 2>&1 | awk '/Maximum resident/ {print $6}')
rm -f "$work/local/big."*

script="cd many"; for i in $(seq 1 1000); do script="$script; get f$i $work/local/f$i"; done
t_q_many=$(BEFORE="rm -f $work/local/f*" timed "$cli" "${q[@]}" -c "$script")
mkdir -p "$work/local/l"
t_l_many=$(BEFORE="rm -rf $work/local/l; mkdir -p $work/local/l" timed lftp -u "$user,$pass" -p "$port" -e "set net:connection-limit 1; set cmd:parallel 1; lcd $work/local/l; cd many; mget f*; bye" 127.0.0.1)

t_q_list=$(timed "$cli" "${q[@]}" ls list)
t_l_list=$(timed lftp -u "$user,$pass" -p "$port" -e "cls -l list; bye" 127.0.0.1)

printf '%-38s %8s %8s %7s\n' "measure (seconds)" qvtf-cli other ratio
printf '%-38s %8.2f %8.2f %7s\n' "${size_mb} MiB download (curl), throughput" "$t_q_down" "$t_c_down" "$(ratio "$t_c_down" "$t_q_down")"
printf '%-38s %8.2f %8.2f %7s\n' "${size_mb} MiB upload (curl), throughput" "$t_q_up" "$t_c_up" "$(ratio "$t_c_up" "$t_q_up")"
printf '%-38s %8.2f %8.2f %7s\n' "1000 x 4 KiB download (lftp mget), time" "$t_q_many" "$t_l_many" "$(ratio "$t_q_many" "$t_l_many")"
printf '%-38s %8.2f %8.2f %7s\n' "10,000-entry listing (lftp cls -l), time" "$t_q_list" "$t_l_list" "$(ratio "$t_q_list" "$t_l_list")"
echo "peak memory of qvtf-cli during the download: $((peak / 1024)) MiB"
echo "targets: throughput ratios >= 0.9, time ratios <= 1.25, memory < 40 MiB"
