# Shared by the scripts that install Debian packages or fetch Debian sources.
# Source it; it defines:
#   installPackages PACKAGE...   installs those not installed yet (apt-get)
#   addSourceEntries             adds deb-src entries for the configured suites
#                                when there are none

debianSudo=""
if [ "$(id -u)" -ne 0 ]; then debianSudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

installPackages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  # Two scripts installing at once (the test command builds in parallel) wait
  # for each other instead of failing on dpkg's lock.
  $debianSudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
  $debianSudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# The source packages come from the same suites as the binary ones. Debian 12
# lists them in deb822 files (Types: deb); older systems in sources.list.
addSourceEntries() {
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
  if grep -Eqs '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' "${lists[@]}"; then
    return 0
  fi
  echo "adding deb-src entries for the configured Debian suites" >&2
  local deb822 one_line f
  deb822="$(for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then sed -E 's/^Types:.*/Types: deb-src/' "$f"; echo; fi
  done)"
  one_line="$(for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
  done)"
  if [ -n "$deb822" ]; then
    printf '%s\n' "$deb822" | $debianSudo tee /etc/apt/sources.list.d/registry-secret-src.sources >/dev/null
  fi
  if [ -n "$one_line" ]; then
    printf '%s\n' "$one_line" | $debianSudo tee /etc/apt/sources.list.d/registry-secret-src.list >/dev/null
  fi
  $debianSudo apt-get -o DPkg::Lock::Timeout=600 update -qq >/dev/null
}

# fetchSource NAME DIR: unpacks the newest source package of NAME that the
# mirrors can deliver into DIR/NAME-VERSION (a version already unpacked there
# is used as it is), and sets `fetched` to that directory and
# `fetchedVersion` to its version. A mirror's index can name a version before
# its pool holds the files, so older versions are tried next.
fetchSource() {
  local name="$1" into="$2" version dir
  for version in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -Vru); do
    dir="$into/$name-${version#*:}"
    if [ ! -d "$dir" ]; then
      rm -rf "$into/tmp"
      mkdir -p "$into/tmp"
      if ! (cd "$into/tmp" && apt-get source -qq "$name=$version" >/dev/null 2>&1); then
        echo "warning: apt-get source $name=$version failed (the mirror does not serve it);" \
          "trying an older version, which lacks that one's fixes" >&2
        continue
      fi
      mv "$(find "$into/tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)" "$dir"
      rm -rf "$into/tmp"
    fi
    fetched="$dir"
    fetchedVersion="$version"
    return 0
  done
  echo "no source package of $name could be fetched" >&2
  exit 1
}

# newestSourceVersion NAME: the newest version of the source package NAME
# that the configured suites list.
newestSourceVersion() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -Vru | head -n 1
}
