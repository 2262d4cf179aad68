#!/bin/sh
# Installs the Debian packages that building, testing, the man pages and the
# Debian package of dostools need, with apt-get, as root or through sudo.
# The README's commands and CI both run this script, so that there is one
# list of what a machine must have.
#
# usage: scripts/install-packages.sh [--build] [--ci] [--list]
#   (no option)  everything for the build, the tests, the man pages and the package
#   --build      only what building the programs and running examples/demo.sh need
#   --ci         everything, the clang toolchain of CI's sanitizer and fuzz builds,
#                and the cross compiler and Wine of its Windows build
#   --list       print the package names, one a line, and install nothing
set -eu

# One package a line: the name, then what needs it.
build_packages='
cmake           configure, build and install; cpack makes the Debian package
make            the build tool cmake generates for
g++             the C++20 compiler (g++ 12 or newer)
dosfstools      mkfs.fat and fsck.fat: the floppy image of the demonstration and the image tests
'
test_packages='
libgtest-dev    GoogleTest: every unit and end-to-end test
mtools          mcopy, mdir, mtype, mattrib, mmd, mdel, mlabel fill and read the test images
fdisk           sfdisk: the test images with MBR, extended and logical partitions
gdisk           sgdisk: the GPT disks of the disk-format tests (sgdisk -v judges the table)
qemu-utils      qemu-img: the VHD and qcow2 disk files of the disk-format tests, made, checked and converted back to raw disks
python3         the crash-consistency test writes its large sources with it
e2fsprogs       mkfs.ext4 and mkfs.ext2: the images that the tests mount when run as root (a mounted loop device is refused)
util-linux      the base tools of the machine the tests run on
mount           mount and losetup for that ext4 image, the disks of the power-cut test and the loop devices of the block-device tests
fusefat         mounts a FAT image through FUSE for the tests of copies onto USB sticks
exfat-fuse      mounts an exFAT image through FUSE for the same tests
exfatprogs      mkfs.exfat makes that exFAT image
ntfs-3g         mounts an NTFS image (mkntfs makes it) for the same tests
fuse3           the FUSE helpers (fusermount3) those drivers mount with
bindfs          a FUSE mirror of a folder: the tests of saves by other programs on a file system that cannot swap names
acl             setfacl and getfacl: the tests that a replaced file keeps its access list
attr            setfattr and getfattr: the tests that a replaced file keeps its extended attributes
mandoc          the man-page test: mandoc -T lint and the width of the text
groff-base      the man-page test: groff -man -ww renders each page as man does
man-db          man, to read the installed pages (and CI tries them)
dpkg-dev        dpkg-shlibdeps, which cpack runs for the package dependencies
file            cpack tells the programs from the other files with it
clang-format    clang-format 14: the test of the layout of the sources (.clang-format)
'
ci_packages='
clang-16            the AddressSanitizer + UBSan build and the fuzz targets
libclang-rt-16-dev  the sanitizer and libFuzzer run-time libraries of clang 16
llvm-16             llvm-symbolizer for readable sanitizer reports; llvm-cov for fuzz/coverage.sh
g++-mingw-w64-x86-64-posix  the MinGW-w64 cross compiler of the Windows programs (cmake/mingw-w64.cmake)
wine64              runs the tests of the Windows programs and compares them with the Linux build
'

sets=all
list_only=no
for argument in "$@"; do
    case $argument in
        --build) sets=build ;;
        --ci) sets=ci ;;
        --list) list_only=yes ;;
        *)
            sed -n '/^# usage:/,/^set -eu/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
            exit 2
            ;;
    esac
done

case $sets in
    build) chosen=$build_packages ;;
    all) chosen="$build_packages$test_packages" ;;
    ci) chosen="$build_packages$test_packages$ci_packages" ;;
esac
packages=$(printf '%s\n' "$chosen" | awk 'NF { print $1 }')

if [ $list_only = yes ]; then
    printf '%s\n' "$packages"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=
elif command -v sudo >/dev/null 2>&1; then
    as_root=sudo
else
    echo "$0: installing packages needs root: run it as root (there is no sudo here)" >&2
    exit 1
fi

# env carries the setting through sudo, which would drop it from the
# environment: no package may stop the install with a question.
# shellcheck disable=SC2086 # the names are to be split into words
$as_root env DEBIAN_FRONTEND=noninteractive apt-get -q update
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends $packages
