"""Packs the release of registry-secret from built executables (scripts/release.sh runs it).

    package.py --out DIST --version v3.6.3 --revision 1a2b3c4d5 --epoch SECONDS
               --platform linux_amd64=EXE,DEPS --platform linux_arm64=EXE,DEPS
               --platform windows_amd64=EXE,DEPS --man DIR --completions DIR_PER_PLATFORM

For each platform it writes, into DIST:

  registry-secret_VERSION_linux_amd64.tar.gz   (and linux_arm64; windows_amd64.zip)
      registry-secret_VERSION_PLATFORM/
          registry-secret[.exe]   README.md   LICENSE
          licenses/<component>.txt   the licence and copyright notice of every
                                     component linked into the executable
          completion/registry-secret.bash, _registry-secret (zsh),
                     registry-secret.fish, registry-secret.ps1
          man/man1/*.1
  registry-secret_VERSION_ARCH.deb             (Linux: amd64, arm64)
  registry-secret_VERSION_PLATFORM.spdx.json   SPDX 2.3: every component linked in,
                                               with its Debian source version and licence
  SHA256SUMS                                   over all of the above

Everything is reproducible: members sorted, owned by root, dated EPOCH
(the commit's time), compressed without names or times.
"""

import argparse
import gzip
import hashlib
import io
import json
import os
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import zipfile

NAME = "registry-secret"
NAMESPACE = "https://zol.dev/spdx"
MAINTAINER = "registry-secret developers <registry-secret@zol.dev>"
SUMMARY = "manage registry pull secrets in Kubernetes"
DESCRIPTION = """\
A plugin of the zol command line that keeps the pull credentials of private
container registries in Kubernetes: it adds, updates, deletes and lists
registry secrets (v1 Secrets of type kubernetes.io/dockerconfigjson) in a
namespace, and can share one with every namespace through a SecretExport
that an export controller in the cluster acts on. It uses the cluster the
way kubectl does (kubeconfig, TLS, client certificates, tokens, exec
credential plugins) and never prints or logs a password."""

# The components linked into each executable: what Debian calls them, their
# licence (SPDX expression) and where their copyright file is. "package"
# names the Debian binary package that provided the archive linked in;
# "built" a library built from Debian's source package by
# scripts/build-deps.sh (its version and copyright are in the prefix).
COMPONENTS = {
    "linux": [
        {"name": "glibc", "package": "libc6-dev", "cross": "libc6-dev-{arch}-cross",
         "license": "LGPL-2.1-or-later", "copyright": "libc6",
         "note": "linked statically; the sources of this program are published, so it can be "
                 "relinked against a modified glibc as the LGPL asks"},
        {"name": "gcc-runtime", "package": "libstdc++-12-dev",
         "cross": "libstdc++-12-dev-{arch}-cross",
         "license": "GPL-3.0-or-later WITH GCC-exception-3.1", "copyright": "gcc-12-base",
         "note": "libstdc++ and libgcc, under the GCC Runtime Library Exception"},
        {"name": "openssl", "package": "libssl-dev", "license": "Apache-2.0",
         "copyright": "libssl-dev"},
        {"name": "curl", "built": "curl", "license": "curl"},
        {"name": "c-ares", "package": "libc-ares-dev", "license": "MIT",
         "copyright": "libc-ares-dev"},
        {"name": "zlib", "package": "zlib1g-dev", "license": "Zlib", "copyright": "zlib1g-dev"},
        {"name": "libyaml", "package": "libyaml-dev", "license": "MIT",
         "copyright": "libyaml-dev"},
        # For arm64 Debian's arm64 archive of the machine's version, unpacked
        # by scripts/build-deps.sh (the two cannot be installed together).
        {"name": "yaml-cpp", "package": "libyaml-cpp-dev", "license": "MIT",
         "copyright": "libyaml-cpp-dev", "host": True},
        {"name": "nlohmann-json", "package": "nlohmann-json3-dev", "license": "MIT",
         "copyright": "nlohmann-json3-dev", "host": True},
    ],
    "windows": [
        {"name": "mingw-w64-runtime", "package": "mingw-w64-x86-64-dev", "host": True,
         "license": "ZPL-2.1 AND MIT AND BSD-3-Clause", "copyright": "mingw-w64-x86-64-dev",
         "note": "the C runtime start-up code and winpthreads"},
        {"name": "gcc-runtime", "package": "g++-mingw-w64-x86-64-posix", "host": True,
         "license": "GPL-3.0-or-later WITH GCC-exception-3.1",
         "copyright": "g++-mingw-w64-x86-64-posix",
         "note": "libstdc++ and libgcc, under the GCC Runtime Library Exception"},
        {"name": "openssl", "built": "openssl", "license": "Apache-2.0"},
        {"name": "curl", "built": "curl", "license": "curl"},
        {"name": "zlib", "built": "zlib", "license": "Zlib"},
        {"name": "libyaml", "built": "libyaml", "license": "MIT"},
        {"name": "yaml-cpp", "built": "yaml-cpp", "license": "MIT"},
        {"name": "nlohmann-json", "package": "nlohmann-json3-dev", "license": "MIT",
         "copyright": "nlohmann-json3-dev", "host": True},
    ],
}

README = """\
# registry-secret {version}

A plugin of the `zol` command line that keeps the pull credentials of private
container registries in Kubernetes: `registry add`, `update`, `delete` and
`list` manage registry secrets (v1 Secrets of type
kubernetes.io/dockerconfigjson), and `--export-to-all-namespaces` shares one
with every namespace through a SecretExport that the export controller of the
cluster acts on.

## Install

{install}

## First use

The plugin reaches your cluster the way kubectl does: the kubeconfig named by
`--kubeconfig`, else the files of `KUBECONFIG`, else `~/.kube/config`
(`%USERPROFILE%\\.kube\\config` on Windows), else, inside a pod, its service
account. Whatever kubectl can use, it can: TLS with the cluster's CA, client
certificates, tokens and exec credential plugins.

    registry-secret registry list -A
    registry-secret registry add my-registry --server registry.example.com \\
        --username robot --password-file ./password.txt
    registry-secret registry update my-registry --export-to-all-namespaces -y
    registry-secret registry delete my-registry -y

Give the password by `--password-file`, `--password-env-var` or, on a terminal,
`--password-stdin` (it is read with echo off): a `--password` on the command
line is visible to other users of the machine. The plugin never prints or
logs a password.

Shell completion: `completion/` holds the scripts for bash, zsh, fish and
PowerShell; `registry-secret completion bash` prints the same. Manual pages
are in `man/man1/`.

## Licences

registry-secret is under the Apache License 2.0 (`LICENSE`). The executable
links the libraries listed in `licenses/`, each with its licence and
copyright notice; `registry-secret_{version}_{platform}.spdx.json`, beside
this archive, lists them with their exact Debian source versions.
"""

INSTALL = {
    "linux": """\
The executable needs nothing from the system but a Linux kernel ({kernel} or
newer): it is linked statically. Put it on your PATH:

    tar -xzf registry-secret_{version}_{platform}.tar.gz
    sudo install -m 0755 registry-secret_{version}_{platform}/registry-secret /usr/local/bin/

On Debian and Ubuntu the package installs it with its completions and manual
pages: `sudo apt-get install ./registry-secret_{version}_{arch}.deb`.""",
    "windows": """\
The executable runs on 64-bit Windows 10 or newer and needs nothing else.
Unpack the archive and put the folder holding `registry-secret.exe` on your
PATH (System Properties, Environment Variables), or call it by its full path.
For PowerShell completion, add to your profile:

    . C:\\path\\to\\completion\\registry-secret.ps1""",
}


# The oldest kernel glibc supports on each processor (what `file` reports).
KERNEL = {"amd64": "3.2", "arm64": "3.7"}


def _run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, **kw).stdout.decode()


def _dpkg(package, arch=None):
    """Source name and version, and the copyright file, of an installed package."""
    spec = package if arch is None else "%s:%s" % (package, arch)
    fields = _run(["dpkg-query", "-W", "-f", "${source:Package}\t${source:Version}\t${Version}",
                   spec]).split("\t")
    return fields[0], fields[1]


def _copyright(package):
    path = "/usr/share/doc/%s/copyright" % package
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def _deps_versions(deps):
    versions = {}
    with open(os.path.join(deps, "versions"), encoding="utf-8") as f:
        for line in f:
            name, version = line.split()
            versions[name] = version
    return versions


def components(platform, deps):
    """The linked components of a platform with source, version, licence and
    the text of their licences."""
    family, arch = platform.split("_")
    arch = "arm64" if arch == "arm64" else "amd64"
    cross = family == "linux" and arch != "amd64"
    built = _deps_versions(deps) if deps else {}
    out = []
    for c in COMPONENTS[family]:
        item = {"name": c["name"], "license": c["license"], "note": c.get("note", "")}
        if "built" in c:
            item["source"] = c["built"]
            item["version"] = built[c["built"]]
            item["text"] = _read(os.path.join(deps, "share", "doc", c["built"], "copyright"))
            item["how"] = "built from the Debian source package by scripts/build-deps.sh"
        else:
            package = c["cross"].format(arch=arch) if cross and "cross" in c else c["package"]
            multiarch = None if c.get("host") or (cross and "cross" in c) else arch
            item["source"], item["version"] = _dpkg(package, multiarch)
            item["text"] = _copyright(c["copyright"])
            item["how"] = "Debian's static library from the binary package %s" % package
        out.append(item)
    return out


def _read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


# -- reproducible archives ----------------------------------------------------


class Tree:
    """Files to pack: relative path -> (bytes, mode)."""

    def __init__(self):
        self.files = {}

    def add(self, path, data, mode=0o644):
        if isinstance(data, str):
            data = data.encode()
        self.files[path] = (data, mode)

    def add_file(self, path, source, mode=None):
        with open(source, "rb") as f:
            data = f.read()
        if mode is None:
            mode = 0o755 if os.stat(source).st_mode & stat.S_IXUSR else 0o644
        self.add(path, data, mode)

    def dirs(self):
        out = set()
        for path in self.files:
            parts = path.split("/")[:-1]
            for i in range(1, len(parts) + 1):
                out.add("/".join(parts[:i]))
        return sorted(out)


def write_tar_gz(tree, path, epoch):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
        entries = [(d, None) for d in tree.dirs()] + sorted(tree.files.items())
        for name, value in sorted(entries, key=lambda e: e[0]):
            info = tarfile.TarInfo(name)
            info.mtime = epoch
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if value is None:
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            else:
                data, mode = value
                info.size = len(data)
                info.mode = mode
                tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=0, compresslevel=9) as gz:
            gz.write(raw.getvalue())


def write_zip(tree, path, epoch):
    import time
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip dates start in 1980
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in tree.dirs():
            info = zipfile.ZipInfo(name + "/", stamp)
            info.external_attr = (0o40755 << 16) | 0x10
            info.create_system = 3
            z.writestr(info, b"")
        for name, (data, mode) in sorted(tree.files.items()):
            info = zipfile.ZipInfo(name, stamp)
            info.external_attr = (0o100000 | mode) << 16
            info.create_system = 3
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)


# -- contents -------------------------------------------------------------------


def license_files(comps):
    files = {}
    for c in comps:
        head = "%s %s (Debian source package %s, %s)\nLicence: %s\n%s\n\n" % (
            c["name"], c["version"], c["source"], c["how"], c["license"],
            ("Note: " + c["note"] + "\n") if c["note"] else "")
        files["licenses/%s.txt" % c["name"]] = head + c["text"]
    return files


def sbom(platform, version, revision, epoch, comps, executable_sha256):
    import time
    created = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch))
    packages = [{
        "SPDXID": "SPDXRef-Package-registry-secret",
        "name": NAME,
        "versionInfo": version,
        "supplier": "Organization: registry-secret developers",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "licenseConcluded": "Apache-2.0",
        "licenseDeclared": "Apache-2.0",
        "copyrightText": "NOASSERTION",
        "checksums": [{"algorithm": "SHA256", "checksumValue": executable_sha256}],
        "comment": "built from revision %s for %s" % (revision, platform),
    }]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": "SPDXRef-Package-registry-secret"}]
    for c in comps:
        ident = "SPDXRef-Package-" + c["name"]
        packages.append({
            "SPDXID": ident,
            "name": c["name"],
            "versionInfo": c["version"],
            "supplier": "Organization: Debian",
            "downloadLocation": "https://snapshot.debian.org/package/%s/%s/" % (
                c["source"], c["version"]),
            "filesAnalyzed": False,
            "licenseConcluded": c["license"],
            "licenseDeclared": c["license"],
            "copyrightText": "NOASSERTION",
            "sourceInfo": "Debian source package %s %s; %s" % (c["source"], c["version"], c["how"]),
            "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                              "referenceLocator": "pkg:deb/debian/%s@%s" % (
                                  c["source"], c["version"])}],
        })
        relationships.append({"spdxElementId": "SPDXRef-Package-registry-secret",
                              "relationshipType": "STATIC_LINK", "relatedSpdxElement": ident})
    doc = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": "%s-%s-%s" % (NAME, version, platform),
        "documentNamespace": "%s/%s-%s-%s-%s" % (NAMESPACE, NAME, version, platform, revision),
        "creationInfo": {"created": created, "creators": ["Tool: registry-secret-release"]},
        "packages": packages,
        "relationships": relationships,
    }
    return json.dumps(doc, indent=2, sort_keys=True) + "\n"


# Licence names as Debian's copyright format writes them.
DEP5_NAMES = {
    "Apache-2.0": "Apache-2.0",
    "LGPL-2.1-or-later": "LGPL-2.1+",
    "GPL-3.0-or-later WITH GCC-exception-3.1": "GPL-3+ with GCC-exception-3.1 exception",
    "MIT": "Expat",
    "Zlib": "Zlib",
    "curl": "curl",
}
COMMON_LICENSES = {
    "Apache-2.0": "/usr/share/common-licenses/Apache-2.0",
    "LGPL-2.1+": "/usr/share/common-licenses/LGPL-2.1",
    "GPL-3+ with GCC-exception-3.1 exception": "/usr/share/common-licenses/GPL-3",
}


def debian_copyright(comps, epoch):
    """/usr/share/doc/registry-secret/copyright, in Debian's machine-readable
    format: the plugin and every component linked into its executable."""
    lines = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
             "Upstream-Name: " + NAME,
             "Upstream-Contact: " + MAINTAINER,
             "Comment: The executable is linked statically. Beside registry-secret itself it",
             " holds the components of the paragraphs below; the copyright file of each",
             " one's Debian package has its full notice.",
             "",
             "Files: *",
             "Copyright: %s registry-secret developers" % _year(epoch),
             "License: Apache-2.0",
             ""]
    used = ["Apache-2.0"]
    for c in comps:
        name = DEP5_NAMES[c["license"]]
        if name not in used:
            used.append(name)
        lines += ["Files: embedded/" + c["name"],
                  "Copyright: the authors of %s (Debian source package %s %s)" % (
                      c["name"], c["source"], c["version"]),
                  "License: " + name,
                  "Comment: " + (c["note"] or c["how"]),
                  ""]
    texts = {"Expat": MIT_TEXT, "Zlib": ZLIB_TEXT, "curl": CURL_TEXT}
    for name in used:
        lines.append("License: " + name)
        if name in COMMON_LICENSES:
            lines += [" On Debian systems, the full text of the licence is in",
                      " " + COMMON_LICENSES[name] + "."]
            if "GCC-exception" in name:
                lines += [" .", " " + GCC_EXCEPTION_NOTE]
        else:
            lines += [" " + (l if l else ".") for l in texts[name]]
        lines.append("")
    return "\n".join(lines)


MIT_TEXT = [
    "Permission is hereby granted, free of charge, to any person obtaining a copy of",
    "this software and associated documentation files (the \"Software\"), to deal in",
    "the Software without restriction, including without limitation the rights to",
    "use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of",
    "the Software, and to permit persons to whom the Software is furnished to do so,",
    "subject to the following conditions:",
    "",
    "The above copyright notice and this permission notice shall be included in all",
    "copies or substantial portions of the Software.",
    "",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS",
    "FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR",
    "COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN",
    "AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION",
    "WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.",
]
ZLIB_TEXT = [
    "This software is provided 'as-is', without any express or implied warranty. In",
    "no event will the authors be held liable for any damages arising from the use of",
    "this software.",
    "",
    "Permission is granted to anyone to use this software for any purpose, including",
    "commercial applications, and to alter it and redistribute it freely, subject to",
    "the following restrictions:",
    "",
    "1. The origin of this software must not be misrepresented; you must not claim",
    "that you wrote the original software. If you use this software in a product, an",
    "acknowledgment in the product documentation would be appreciated but is not",
    "required.",
    "2. Altered source versions must be plainly marked as such, and must not be",
    "misrepresented as being the original software.",
    "3. This notice may not be removed or altered from any source distribution.",
]
CURL_TEXT = [
    "Permission to use, copy, modify, and distribute this software for any purpose",
    "with or without fee is hereby granted, provided that the above copyright notice",
    "and this permission notice appear in all copies.",
    "",
    "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR",
    "IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS",
    "FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT OF THIRD PARTY RIGHTS. IN NO EVENT",
    "SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER",
    "LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT",
    "OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE",
    "SOFTWARE.",
    "",
    "Except as contained in this notice, the name of a copyright holder shall not be",
    "used in advertising or otherwise to promote the sale, use or other dealings in",
    "this Software without prior written authorization of the copyright holder.",
]
GCC_EXCEPTION_NOTE = ("The GCC Runtime Library Exception 3.1 lets the runtime be linked into "
                      "programs under any licence; its text is in Debian's gcc-12-base "
                      "copyright file.")


def completions_files(completions_dir):
    names = {"bash": "registry-secret.bash", "zsh": "_registry-secret",
             "fish": "registry-secret.fish", "powershell": "registry-secret.ps1"}
    files = {}
    for shell, name in names.items():
        files["completion/" + name] = _read(os.path.join(completions_dir, shell))
    return files


def man_files(man_dir):
    return {"man/man1/" + n: _read(os.path.join(man_dir, n)) for n in sorted(os.listdir(man_dir))}


def build_deb(arch, version, epoch, executable, completions_dir, man_dir, comps, out_path,
              project_license):
    debian_version = version.lstrip("v")
    staging = tempfile.mkdtemp(prefix="deb-")
    try:
        def put(rel, data, mode=0o644):
            path = os.path.join(staging, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode())
            os.chmod(path, mode)

        with open(executable, "rb") as f:
            put("usr/bin/" + NAME, f.read(), 0o755)
        put("usr/share/bash-completion/completions/" + NAME,
            _read(os.path.join(completions_dir, "bash")))
        put("usr/share/zsh/vendor-completions/_" + NAME,
            _read(os.path.join(completions_dir, "zsh")))
        put("usr/share/fish/vendor_completions.d/%s.fish" % NAME,
            _read(os.path.join(completions_dir, "fish")))
        for name in sorted(os.listdir(man_dir)):
            put("usr/share/man/man1/%s.gz" % name, _gzip(_read(os.path.join(man_dir, name))))
        doc = "usr/share/doc/" + NAME
        put(doc + "/copyright", debian_copyright(comps, epoch))
        # A native package (no Debian revision): its changelog is changelog.gz.
        put(doc + "/changelog.gz", _gzip(
            "%s (%s) stable; urgency=medium\n\n"
            "  * Release %s; see the project's release notes.\n\n"
            " -- %s  %s\n" % (NAME, debian_version, version, MAINTAINER, _rfc2822(epoch))))
        # Every override with its reason.
        put("usr/share/lintian/overrides/" + NAME, LINTIAN_OVERRIDES)
        size = 0
        for top, _, files in os.walk(staging):
            for n in files:
                size += (os.path.getsize(os.path.join(top, n)) + 1023) // 1024
        control = ("Package: %s\nVersion: %s\nArchitecture: %s\nMaintainer: %s\n"
                   "Installed-Size: %d\nSection: admin\nPriority: optional\n"
                   "Description: %s\n%s\n") % (
            NAME, debian_version, arch, MAINTAINER, size, SUMMARY,
            "\n".join(" " + (l if l else ".") for l in DESCRIPTION.split("\n")))
        put("DEBIAN/control", control)
        for top, dirs, files in os.walk(staging):
            for n in dirs:
                os.chmod(os.path.join(top, n), 0o755)
            for n in dirs + files:
                os.utime(os.path.join(top, n), (epoch, epoch), follow_symlinks=False)
        os.utime(staging, (epoch, epoch))
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", staging, out_path],
                       check=True, stdout=subprocess.DEVNULL, env=env)
    finally:
        shutil.rmtree(staging)


LINTIAN_OVERRIDES = """\
# The executable is linked statically on purpose: one file that runs on any
# Linux, Debian's or not, with no library of the system; the licences and
# versions of what it holds are in /usr/share/doc/registry-secret/copyright.
registry-secret: statically-linked-binary [usr/bin/registry-secret]
registry-secret: embedded-library * [usr/bin/registry-secret]
"""


def _year(epoch):
    import time
    return time.gmtime(epoch).tm_year


def _gzip(text):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0, compresslevel=9) as gz:
        gz.write(text.encode() if isinstance(text, str) else text)
    return out.getvalue()


def _rfc2822(epoch):
    import email.utils
    return email.utils.formatdate(epoch, usegmt=False).replace("-0000", "+0000")


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--out", required=True)
    p.add_argument("--version", required=True)
    p.add_argument("--revision", required=True)
    p.add_argument("--epoch", type=int, required=True)
    p.add_argument("--license-file", required=True, help="the project's licence")
    p.add_argument("--man", required=True, help="the manual pages (roff)")
    p.add_argument("--platform", action="append", default=[],
                   help="PLATFORM=EXECUTABLE,DEPS_PREFIX,COMPLETIONS_DIR")
    args = p.parse_args()
    os.makedirs(args.out, exist_ok=True)
    made = []
    project_license = _read(args.license_file)
    for spec in args.platform:
        platform, rest = spec.split("=", 1)
        executable, deps, completions_dir = rest.split(",")
        family, arch = platform.split("_")
        comps = components(platform, deps)
        folder = "%s_%s_%s" % (NAME, args.version, platform)
        tree = Tree()
        exe_name = NAME + (".exe" if family == "windows" else "")
        tree.add_file(folder + "/" + exe_name, executable, 0o755)
        tree.add(folder + "/README.md", README.format(
            version=args.version, platform=platform,
            install=INSTALL[family].format(version=args.version, platform=platform, arch=arch,
                                           kernel=KERNEL.get(arch, ""))))
        tree.add(folder + "/LICENSE", project_license)
        for rel, text in sorted(license_files(comps).items()):
            tree.add(folder + "/" + rel, text)
        for rel, text in sorted(completions_files(completions_dir).items()):
            tree.add(folder + "/" + rel, text)
        for rel, text in sorted(man_files(args.man).items()):
            tree.add(folder + "/" + rel, text)
        archive = os.path.join(args.out, folder + (".zip" if family == "windows" else ".tar.gz"))
        if family == "windows":
            write_zip(tree, archive, args.epoch)
        else:
            write_tar_gz(tree, archive, args.epoch)
        made.append(archive)
        spdx = os.path.join(args.out, folder + ".spdx.json")
        with open(spdx, "w", encoding="utf-8") as f:
            f.write(sbom(platform, args.version, args.revision, args.epoch, comps,
                         _sha256(executable)))
        made.append(spdx)
        if family == "linux":
            deb = os.path.join(args.out, "%s_%s_%s.deb" % (NAME, args.version, arch))
            build_deb(arch, args.version, args.epoch, executable, completions_dir, args.man,
                      comps, deb, project_license)
            made.append(deb)
    with open(os.path.join(args.out, "SHA256SUMS"), "w", encoding="utf-8") as f:
        for path in sorted(made):
            f.write("%s  %s\n" % (_sha256(path), os.path.basename(path)))
    for path in sorted(made):
        print(path)


if __name__ == "__main__":
    try:
        main()
    except (OSError, subprocess.CalledProcessError, KeyError, ValueError) as e:
        print("package.py: %s" % e, file=sys.stderr)
        sys.exit(1)
