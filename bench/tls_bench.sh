#!/usr/bin/env bash
# FTP over TLS: vsftpd on loopback forcing TLS on logins and data (and the
# reuse of the control connection's session on data connections); a big
# download and upload with qvtf-cli get/put against curl --ssl-reqd -k.
# Run as root (it creates the FTP user).
#   bench/tls_bench.sh [BUILD_DIR]
# Settings (environment):
#   BENCH_SIZE_MB  size of the file, 512 by default
#   BENCH_REPEAT   pairs of runs, 5 by default; the table shows medians
# Each pair runs both clients back to back, taking turns at going first; the
# table gives median wall and CPU (user + system) times and their ratios
# (qvtf-cli / curl, lower is better).
set -uo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
case "$build" in /*) cli="$build/bin/qvtf-cli" ;; *) cli="$PWD/$build/bin/qvtf-cli" ;; esac
[ -x "$cli" ] || { echo "build qvtf-cli first ($cli)" >&2; exit 2; }
for tool in /usr/sbin/vsftpd curl openssl /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done
size_mb="${BENCH_SIZE_MB:-512}"
repeat="${BENCH_REPEAT:-5}"
user=qvtfbench; pass=Qvtf-bench-pw1
id "$user" >/dev/null 2>&1 || useradd -M -d /tmp -s /bin/sh "$user"
echo "$user:$pass" | chpasswd

# vsftpd_conf; run, pair, median, maximum, ratio: paired measurements.
source bench/bench_pairs.sh

work=$(mktemp -d /tmp/qvtf-tls-bench.XXXXXX)
chmod 755 "$work"
root="$work/root"; mkdir -p "$root" "$work/empty" "$work/local" "$work/m"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
port=$(( 20000 + RANDOM % 20000 ))
{ vsftpd_conf "$port" "$root"
  cat <<CONF
ssl_enable=YES
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
CONF
} > "$work/vsftpd.conf"
chmod 600 "$work/vsftpd.conf"
head -c $((size_mb * 1048576)) /dev/urandom > "$root/big"
chown -R "$user" "$root"
usermod -d "$root" "$user"

rt=()
/usr/sbin/vsftpd "$work/vsftpd.conf" & server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
sleep 1

export QVTF_PASSWORD="$pass"
q=(--host 127.0.0.1 --port "$port" --user "$user" --encryption explicit --ca-file "$work/cert.pem")
url="ftp://$user:$pass@127.0.0.1:$port"
c=(curl -s --ssl-reqd -k)

# The server writes 512 MiB per upload: its writeback would otherwise fall on
# whichever client runs next.
export BETWEEN=sync
load_before=$(uptime)
BEFORE="rm -f $work/local/big.q $work/local/big.c" pair q_down "$cli" "${q[@]}" get big "$work/local/big.q" -- \
  c_down "${c[@]}" -o "$work/local/big.c" "$url/big"
cmp -s "$work/local/big.q" "$root/big" || echo "warning: qvtf-cli download differs from the original" >&2
cmp -s "$work/local/big.c" "$root/big" || echo "warning: curl download differs from the original" >&2
BEFORE="rm -f $root/up.q $root/up.c" pair q_up "$cli" "${q[@]}" put "$root/big" up.q -- \
  c_up "${c[@]}" -T "$root/big" "$url/up.c"
cmp -s "$root/up.q" "$root/big" || echo "warning: qvtf-cli upload differs from the original" >&2
cmp -s "$root/up.c" "$root/big" || echo "warning: curl upload differs from the original" >&2
load_after=$(uptime)

echo "qvtf-cli against curl over TLS (explicit, data protected), vsftpd on loopback, $(nproc) CPUs"
echo "medians of $repeat paired runs; normal priority"
echo "load before: $load_before"
printf '\n%-34s %15s %15s %13s\n' "" "qvtf-cli" "curl" "qvtf / curl"
printf '%-34s %7s %7s %7s %7s %6s %6s\n' "measure" wall cpu wall cpu wall cpu
row() {
  local title=$1 a=$2 b=$3
  local aw ac bw bc
  aw=$(median "$a" 1); ac=$(median "$a" 2); bw=$(median "$b" 1); bc=$(median "$b" 2)
  printf '%-34s %7.2f %7.2f %7.2f %7.2f %6s %6s\n' "$title" "$aw" "$ac" "$bw" "$bc" "$(ratio "$aw" "$bw")" "$(ratio "$ac" "$bc")"
}
row "${size_mb} MiB download over TLS" q_down c_down
row "${size_mb} MiB upload over TLS" q_up c_up
echo "(seconds; cpu = user + system)"
echo "load after:  $load_after"
echo "targets: wall <= 1.0, cpu <= 1.1"
