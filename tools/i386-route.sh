#!/usr/bin/env bash
# Makes sure this host can run Wine's 32-bit part, the route the end-to-end
# tests and the demo run the extractor on.
#
# Some hosts execute no 32-bit x86 code at all (a hypervisor without the CPU's
# 32-bit mode): the 32-bit Wine loader fails there with "Exec format error".
# On such a host this installs QEMU 10's user-mode emulator qemu-i386 and
# registers it with the kernel (binfmt_misc) for 32-bit x86 programs; on a host
# that runs them natively it registers nothing.
#
#   KORVEL_I386=auto      (default) emulate only where native execution fails
#   KORVEL_I386=native    never emulate (and undo this script's registration)
#   KORVEL_I386=emulated  emulate even on a native host, to try that route
#
# Prints one line naming the route taken. QEMU older than 10 is never used:
# Wine spins forever reserving address space under bookworm's QEMU 7.2.
set -euo pipefail

BINFMT=/proc/sys/fs/binfmt_misc
ENTRY=korvel-i386
QEMU=/usr/bin/qemu-i386
QEMU_MIN_MAJOR=10
# The i386 ELF executable or shared object, as the kernel's own ELF loader
# would take it: class 32-bit, little-endian, version 1, type 2 or 3, machine 3.
MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

# True when the CPU runs 32-bit x86 code for this kernel. The probe is a
# 12-byte i386 program (exit code 42) whose ELF padding byte is set: the
# kernel's loader ignores that byte, the emulator's registration above does
# not match it, so the probe runs natively or not at all, whatever is registered.
runs_i386_natively() {
  local probe rc=0
  probe=$(mktemp)
  printf '\177ELF\001\001\001\000\000\001\000\000\000\000\000\000\002\000\003\000\001\000\000\000T\200\004\b4\000\000\000\000\000\000\000\000\000\000\0004\000 \000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\b\000\200\004\b`\000\000\000`\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\273*\000\000\000\315\200' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null || rc=$?
  rm -f "$probe"
  [ "$rc" = 42 ]
}

qemu_major() {
  [ -x "$QEMU" ] || { echo 0; return; }
  "$QEMU" --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p' | head -n1
}

# The Debian mirror this machine already uses (no mirror is named here).
debian_mirror() {
  local files=() f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  { grep -hE '^[[:space:]]*URIs:' "${files[@]}" 2>/dev/null | awk '{print $2}'
    grep -hE '^[[:space:]]*deb[[:space:]]' "${files[@]}" 2>/dev/null |
      sed -E 's/\[[^]]*\]//' | awk '{print $2}'
  } | grep -E '/debian/?$' | head -n1 || true
}

install_qemu() {
  [ "$(qemu_major)" -ge "$QEMU_MIN_MAJOR" ] && return 0
  local codename mirror list=/etc/apt/sources.list.d/korvel-backports.sources
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(debian_mirror)
  if [ -z "$mirror" ]; then
    echo "i386: no Debian mirror found in the apt sources; cannot install QEMU $QEMU_MIN_MAJOR" >&2
    return 1
  fi
  if [ ! -f "$list" ]; then
    printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$mirror" "$codename" | as_root tee "$list" >/dev/null
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -t "$codename-backports" qemu-user >/dev/null
  if [ "$(qemu_major)" -lt "$QEMU_MIN_MAJOR" ]; then
    echo "i386: $QEMU is not QEMU $QEMU_MIN_MAJOR or later after the install" >&2
    return 1
  fi
}

mount_binfmt() {
  [ -e "$BINFMT/register" ] && return 0
  as_root mount -t binfmt_misc binfmt_misc "$BINFMT"
}

# Other registrations that would hand 32-bit programs to an older QEMU are
# switched off: the kernel takes the newest matching entry, but a later
# package install could register one again after ours.
disable_other_i386_entries() {
  local e
  for e in "$BINFMT"/*; do
    case "$(basename "$e")" in register|status|"$ENTRY") continue ;; esac
    if grep -q '^interpreter .*qemu-i386' "$e" 2>/dev/null && grep -qx enabled "$e"; then
      echo 0 | as_root tee "$e" >/dev/null
      echo "i386: switched off the registration $(basename "$e") ($(sed -n 's/^interpreter //p' "$e"))"
    fi
  done
}

register_qemu() {
  mount_binfmt
  disable_other_i386_entries
  if [ -e "$BINFMT/$ENTRY" ]; then
    grep -qx "interpreter $QEMU" "$BINFMT/$ENTRY" && { echo 1 | as_root tee "$BINFMT/$ENTRY" >/dev/null; return 0; }
    echo -1 | as_root tee "$BINFMT/$ENTRY" >/dev/null
  fi
  # F: the kernel opens the interpreter now, so it also serves programs in
  # other mount namespaces and chroots.
  echo ":$ENTRY:M::$MAGIC:$MASK:$QEMU:F" | as_root tee "$BINFMT/register" >/dev/null
}

unregister_qemu() {
  [ -e "$BINFMT/$ENTRY" ] && echo -1 | as_root tee "$BINFMT/$ENTRY" >/dev/null
  return 0
}

route=${KORVEL_I386:-auto}
case "$route" in
  auto)
    if runs_i386_natively; then route=native; else route=emulated; fi ;;
  native|emulated) ;;
  *) echo "i386: KORVEL_I386 must be auto, native or emulated, not '$route'" >&2; exit 2 ;;
esac

if [ "$route" = native ]; then
  unregister_qemu
  if runs_i386_natively; then
    echo "i386: native (this host runs 32-bit x86 code itself)"
  else
    echo "i386: native forced, but this host cannot run 32-bit x86 code: Wine will not start" >&2
    exit 1
  fi
else
  install_qemu
  register_qemu
  echo "i386: emulated by $($QEMU --version | head -n1) ($([ "${KORVEL_I386:-auto}" = auto ] && echo 'this host runs no 32-bit x86 code' || echo forced))"
fi
