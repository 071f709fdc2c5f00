#!/usr/bin/env bash
# The main job on real input: a file-sharing configuration is read and changed by one process and by many, a dead
# process's lock is taken over, two processes share a log, a tree is copied, measured and removed, an appliance tells of
# its shares and volumes, and a file is sent over the network. Every command is shown with its output, and every result is checked.
#
# Use: demo.sh BUILD_FOLDER
#
# shellcheck disable=SC2016  # 'run' shows its command as it stands and then evaluates it
set -u

if [ "${1:-}" != --in-sandbox ]; then
  build=$(cd "${1:?the build folder}" && pwd) || exit 1
  self=$(realpath "$0")
  # The locks lie in /var/lock. A mount namespace with an empty one keeps the machine's own untouched.
  if [ "$(id -u)" = 0 ]; then
    exec unshare --mount --propagation private "$self" --in-sandbox "$build"
  fi
  exec unshare --map-root-user --mount --propagation private "$self" --in-sandbox "$build"
fi

mount -t tmpfs -o mode=0755 korvex-demo /var/lock || exit 1
# Names of hosts do not depend on the machine's either.
mkdir /var/lock/etc
printf '127.0.0.1 localhost\n::1 localhost\n' > /var/lock/etc/hosts
echo 'hosts: files' > /var/lock/etc/nsswitch.conf
mount -t overlay -o ro,lowerdir=/var/lock/etc:/etc korvex-demo /etc \
  || echo "no overlay on /etc: the demo uses this machine's names of hosts"
umount -l /var/lock
mount -t tmpfs -o mode=1777 korvex-demo /var/lock || exit 1
sample=$(dirname "$(realpath "$0")")/data/share.conf
PATH=$2/tools/korvex:$PATH
folder=$(mktemp -d) || exit 1
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
cp "$sample" share.conf

failures=0

title() { printf '\n== %s\n' "$*"; }

# Shows a command, runs it, and keeps its output and exit status.
run() {
  printf '$ %s\n' "$*"
  output=$(eval "$*" 2>&1)
  status=$?
  [ -z "$output" ] || printf '%s\n' "$output"
}

# holds WHAT COMMAND...: the command must succeed.
holds() {
  local what=$1
  shift
  if "$@"; then
    printf '   ok: %s\n' "$what"
  else
    printf '   NOT SO: %s\n' "$what"
    failures=$((failures + 1))
  fi
}

printed() { [ "$status" = 0 ] && [ "$output" = "$1" ]; }
failed_with() { [ "$status" = "$1" ] && [ "$output" = "$2" ]; }
matches() { [[ $output =~ $1 ]]; }

# The copy and the changed file differ in exactly the lines that were asked for: LINES is the diff without its places.
differs_by() { [ "$(diff "$1" "$2" | grep '^[<>]')" = "$3" ]; }

title 'Reading keys'
run "korvex conf get share.conf workgroup -s global"
holds 'the value is printed' printed WORKGROUP
run "korvex conf get share.conf comment -s Public"
holds "tabs around are trimmed, a second '=' stays" printed "Everybody's things = everybody's mess"
run "korvex conf get share.conf 'max disk size' -s 'Backup Vault' --type int"
holds 'an integer is printed' printed 2048
run "korvex conf get share.conf quota -s 'Backup Vault'"
holds 'a comment is no key' failed_with 1 "korvex: conf get: share.conf: no key 'quota' in section 'Backup Vault'"
run "korvex conf get share.conf quota -s 'Backup Vault' --default none"
holds 'a default takes its place' printed none
run "korvex conf check share.conf"
holds 'no bad line' printed ''

title 'Setting, adding and removing keys: every other byte survives'
cp share.conf before.conf
run "korvex conf set share.conf 'netbios name' CELLAR-NAS -s global"
run "diff before.conf share.conf"
holds 'one line changed' differs_by before.conf share.conf "$(printf '< netbios name\t=\tATTIC-NAS\n> netbios name = CELLAR-NAS')"

cp share.conf before.conf
run "korvex conf set share.conf 'inherit acls' yes -s Multimedia"
run "diff before.conf share.conf"
holds 'one line added' differs_by before.conf share.conf '> inherit acls = yes'

cp share.conf before.conf
run "korvex conf unset share.conf 'recycle max age' -s Public"
run "diff before.conf share.conf"
holds 'one line removed' differs_by before.conf share.conf "$(printf '< \trecycle max age = 30')"

# shellcheck source=examples/demo_conf.sh
. "$(dirname "$sample")/../demo_conf.sh"

title 'Eight loops of 100 processes each set keys of one file at once'
cp "$sample" share.conf
# A process that finds no lock within its 10 seconds, as on a machine under load, says so; the loop asks again.
cat > loop.sh <<'LOOP'
for i in $(seq 100); do
  until korvex conf set share.conf "loop $1 key $i" "$1.$i" -s "Backup Vault" 2> errors.$1; do
    grep -q 'lock not obtained' errors.$1 || { cat errors.$1; exit 1; }
  done
done
LOOP
run 'cat loop.sh'
run 'for n in 1 2 3 4 5 6 7 8; do bash loop.sh $n & done; wait'
holds 'no process failed' printed ''
run "grep -c '^loop' share.conf"
holds 'all 800 keys are there' printed 800
for n in 1 2 3 4 5 6 7 8; do for i in $(seq 100); do echo "loop $n key $i = $n.$i"; done; done | sort > expected
holds 'each with its own value' diff <(grep '^loop' share.conf | sort) expected
holds 'and every other line as it was' diff <(grep -v '^loop' share.conf) "$sample"
run "find . /var/lock -name '*.tmp*' -o -name '*.lck'"
holds 'no temporary file and no lock is left' printed ''

title 'A lock whose holder died'
cat > holder.sh <<'HOLDER'
korvex lock share.conf -- sh -c 'echo "locked by process $PPID"; kill -KILL $PPID'
HOLDER
run 'cat holder.sh'
run 'bash holder.sh 2>/dev/null'
holder=${output##*process }
run 'korvex lock --status share.conf'
holds 'the dead process left it behind' matches "^stale pid $holder age [0-9]+ ms \(no such process\)$"
run 'korvex --log-file messages.log lock share.conf -- korvex lock --status share.conf'
holds 'another process takes it over' matches '^held pid [0-9]+ age [0-9]+ ms$'
run 'korvex lock --status share.conf'
holds 'and releases it' printed free
run 'cat messages.log'
holds 'the library says so in the log' matches \
  "\[debug\] Get_File_Lock\([0-9]+\): Remove \"/var/lock/_share.conf.lck\" because proc $holder is not existed!"

title 'Two processes share a stamped log'
run 'for who in anna ben; do for i in $(seq 200); do echo "$who copied file $i"; done | korvex log share.log & done; wait'
run 'head -n 3 share.log'
holds 'a line is stamped' matches '^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] (anna|ben) copied file [0-9]+'
run "grep -Ec '^\[[-0-9]{10} [:0-9]{8}\] (anna|ben) copied file [0-9]+$' share.log"
holds 'all 400 lines are whole' printed 400
run "cut -d' ' -f3- share.log | sort -u | wc -l"
holds 'and none stands for another' printed 400
run 'korvex log share.log --clock 12 --date 8 night run done; tail -n 1 share.log'
holds 'the stamp takes other forms' matches '^\[[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} [ap]m\] night run done$'

title 'A message of the library in the log'
run "sed -i '5s/=/:/' share.conf; sed -n 5p share.conf"
run 'korvex conf check share.conf'
holds 'the bad line is found' failed_with 1 "share.conf:5: no '=' after the key: workgroup : WORKGROUP"
run 'korvex --log-file share.log conf list share.conf -s global >/dev/null; tail -n 1 share.log'
holds 'the parser names it, too' matches '\[error\] Parse_Conf_Cache\([0-9]+\): Bad key-value definition line: "workgroup : WORKGROUP"!$'

title 'A tree of 2,000 files is copied, measured, stopped half-way and removed'
# Modes, times and link targets of all kinds; owners where other users can be had, which a lone user can't.
cat > grow.sh <<'GROW'
for d in $(seq 20); do
  mkdir -p "tree/folder $d/inner"
  for f in $(seq 95); do echo "file $f of folder $d" > "tree/folder $d/file $f"; done
  head -c $((d * 10000)) /dev/urandom > "tree/folder $d/inner/data"
  : > "tree/folder $d/inner/empty"
  ln -s '../file 1' "tree/folder $d/inner/link"
  ln -s /nowhere/at/all "tree/folder $d/dangling"
  ln -s inner "tree/folder $d/to inner"
  chmod 0400 "tree/folder $d/file 1"
  chmod 0777 "tree/folder $d/file 2"
  chmod 0000 "tree/folder $d/file 3"
  chmod 0751 "tree/folder $d"
  touch -d "2001-02-03 04:05:$d.123456789" "tree/folder $d/file 4"
  touch -h -d "1999-12-31 23:59:$d" "tree/folder $d/dangling"
  chown 1000:100 "tree/folder $d/file 5" 2>/dev/null && chown -h 1001:1001 "tree/folder $d/inner/link"
done
touch -d '2010-10-10 10:10:10' tree
true
GROW
run 'bash grow.sh; find tree ! -type d | wc -l'
holds 'it has 2,000 files and links' printed 2000
run 'korvex cp tree copy'
holds 'it is copied' printed ''
run 'diff -r --no-dereference tree copy'
holds 'with the same content' printed ''
listing() {
  (cd "$1" && find . -printf '%P %M %U:%G %T@ %l\n' | sort)
}
run 'diff <(listing tree) <(listing copy)'
holds 'and the same modes, owners, times and targets' printed ''
run "listing copy | grep -E '^folder 7/(dangling|file [1-5] |inner/link)'"
run 'korvex du tree copy'
holds 'it is measured' matches 'total$'
run "korvex du copy --json | grep -E 'files|folders|bytes' | tr -d ' ,\n'"
holds "as find does" printed "\"files\":$(find tree ! -type d | wc -l)\"folders\":$(find tree -type d | wc -l)\"bytes\":$(
  find tree ! -type d -printf '%s\n' | awk '{ sum += $1 } END { printf "%d", sum }')"
run "echo \$((\$(korvex du copy --json | grep -o 'blocks.*' | tr -dc 0-9) * 512))"
holds 'and its place on the disk as du does' printed "$(du -s -B1 copy | cut -f1)"
cp -a tree half-tree
# A file without end in the folder that is read in the middle: the copy is stopped while it is at it. What a script runs in the
# background ignores Ctrl-C's signal, unless it is told not to.
middle=$(find half-tree -mindepth 1 -maxdepth 1 -type d -printf '%P\n' | sed -n 10p)
mount -t ramfs korvex-demo "half-tree/$middle" # where a hole is not told from zeros, and so not passed over
truncate -s 200G "half-tree/$middle/endless"
cat > stop.sh <<'STOP'
env --default-signal=INT korvex cp half-tree half &
until [ -n "$(ls -A "half/$1" 2> /dev/null)" ] || ! kill -0 $!; do sleep 0.01; done
kill -INT $!
wait $!
STOP
run 'cat stop.sh'
run "bash stop.sh '$middle'"
holds 'Ctrl-C stops it, and it says how far it came' \
  failed_with 130 "korvex: cp: stopped: $(find half ! -type d | wc -l) files and $(find half -type d | wc -l) folders copied ($(
    find half ! -type d -printf '%s\n' | awk '{ sum += $1 } END { printf "%d", sum }') bytes)"
holds 'the file in work is gone, the others are whole' \
  test "$(diff -rq --no-dereference half-tree half | grep -vc '^Only in half-tree')" = 0
holds 'half-way means some files, not all' test "$(find half -type f | wc -l)" -gt 0 -a "$(find half ! -type d | wc -l)" -lt 2000
run 'name=$(korvex temp tree/report) && echo "$name" && korvex temp --list tree && korvex temp --clean tree'
holds 'a temporary file is made, found and removed' printed "$(yes 'tree/$$@#!$$000000' | head -n 3)"
umount "half-tree/$middle"
run 'korvex rm -y tree copy half half-tree; ls'
holds 'nothing of it is left' eval '! [[ $output =~ tree|copy|half ]]'

title 'The interfaces of this machine'
run 'korvex net interfaces'
holds 'there is the loopback interface' matches $'lo +up +00:00:00:00:00:00 +127.0.0.1/8'
# Lines of a name and an address, without the prefix.
shown_addresses() { korvex net interfaces | awk 'NR > 1 { for (i = 4; i <= NF; i++) print $1, $i }' | grep -v -- ' -$'; }
known_addresses() { ip -o addr show | awk '{ print $2, $4 }'; }
without_prefix() { sed 's/:[^ ]* / /; s,/.*,,' | sort; }
run 'comm -23 <(shown_addresses | without_prefix) <(known_addresses | without_prefix)'
holds 'and no address that the system does not know' printed ''
run 'korvex net resolve localhost && korvex net local localhost && echo mine'
holds 'localhost is this machine' matches $'^(127.0.0.1|::1)\nmine$'

# shellcheck source=examples/demo_appliance.sh
. "$(dirname "$sample")/../demo_appliance.sh"

title 'A file of 64 MiB is sent over TCP, over a local socket and over TLS'
# A network of its own has every port free; without one, a port that nobody listens on.
private='unshare --net ' port=4000
if ! unshare --net true 2>/dev/null; then
  private=''
  while grep -q ":$(printf %04X $port) [^ ]* 0A" /proc/net/tcp /proc/net/tcp6; do port=$((port + 1)); done
fi
cat > pass.sh <<'PASS'
ip link set lo up 2> /dev/null
korvex recv $1 got &
until korvex send $2 film 2> error || ! kill -0 $! 2> /dev/null; do sleep 0.05; done
wait $! || cat error
PASS
run 'cat pass.sh'
run 'head -c 64M /dev/urandom > film; sha256sum film'
sum=${output%% *}
# passes WAY RECEIVER-WORDS SENDER-WORDS
passes() {
  run "${private}bash pass.sh '$2' '$3'"
  holds "it is sent over $1" printed ''
  run 'sha256sum got'
  holds 'the checksum is the same' printed "$sum  got"
  rm -f got
}
passes TCP "$port" "localhost $port"
passes 'a local socket' '--unix inbox' '--unix inbox'
run 'echo "open sesame" > pass.txt'
run 'openssl req -x509 -newkey rsa:2048 -days 1 -subj /CN=nas.local -addext subjectAltName=DNS:localhost -passout file:pass.txt -keyout key.pem -out nas.pem 2> /dev/null && cat key.pem >> nas.pem && grep BEGIN nas.pem'
holds 'a certificate and its key, with a pass phrase' printed $'-----BEGIN CERTIFICATE-----\n-----BEGIN ENCRYPTED PRIVATE KEY-----'
tls='--tls --cert nas.pem --ca nas.pem --password-file pass.txt'
passes TLS "$tls $port" "$tls localhost $port"
run 'echo "open barley" > pass.txt; korvex recv $tls $port got'
holds 'a wrong pass phrase is found at once' failed_with 3 \
  'korvex: recv: nas.pem: no key for this certificate and pass phrase, or no certificate in nas.pem'
run 'korvex temp --list . && find . -name inbox -o -name got'
holds 'no temporary file, no socket and no file is left' printed ''
rm -f film

# shellcheck source=examples/demo_settingsd.sh
. "$(dirname "$(realpath "$0")")/demo_settingsd.sh" && demo_settingsd "$2/examples"

echo
if [ "$failures" != 0 ]; then
  echo "demo: FAILED, $failures of the checks above do not hold"
  exit 1
fi
echo 'demo: all holds: keys read, set, added and removed with every other byte kept, several as one step; 800 processes' \
  'on one file without a loss; a dead lock taken over; a log shared by two processes; library messages in the log; a tree' \
  'of 2,000 files copied alike, measured, stopped half-way and removed; shares and volumes listed, the machine looked' \
  'over and two snapshots of it compared; 64 MiB sent over TCP, a local socket and TLS'
