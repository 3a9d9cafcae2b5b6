# The CMake options of a release tree for a target, shared by
# scripts/release.sh and the test command (whose trees are the release's, so
# that what is shipped is what the tests ran). Source it after setting
# `revision` (PLUGIN_BUILD_SHA) and `root`; it defines
#
#   releaseOptions TARGET     linux-x86_64 | linux-arm64 | windows-x86_64
#
# which, for Linux, builds the target's static libraries first (once per
# machine), and sets the array release_options.
releaseOptions() {
  local target="$1"
  # The product's units compiled in batches: the same program (the tests run
  # it; bench/ has its figures) in half the compile time.
  release_options=(-DCMAKE_BUILD_TYPE=Release "-DPLUGIN_BUILD_SHA=$revision" -DREGSECRET_UNITY_CORE=ON)
  case "$target" in
    linux-x86_64)
      release_options+=("-DREGSECRET_STATIC_PREFIX=$("$root/scripts/build-deps.sh" "$target")") ;;
    linux-arm64)
      release_options+=("-DREGSECRET_STATIC_PREFIX=$("$root/scripts/build-deps.sh" "$target")"
                        "-DCMAKE_TOOLCHAIN_FILE=$root/cmake/aarch64-linux-gnu.cmake") ;;
    windows-x86_64) ;;  # scripts/build-windows.sh builds its libraries and names them
  esac
}

# The commit a release build carries: `git describe`'s short hash, marked
# when the work tree differs from it.
releaseRevision() {
  revision="$(git -C "$root" rev-parse --short=9 HEAD)"
  if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    revision="$revision-dirty"
  fi
}
