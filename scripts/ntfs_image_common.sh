# Sourced by the NTFS image scripts, never run alone:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/ntfs_image_common.sh"
#
# It sets strict mode and TZ=UTC (the clocks below are UTC), and gives
#   repo                 the checkout the script lives in (scripts run from any folder)
#   work, mnt            a scratch folder and an empty mount point in it, unmounted
#                        and removed when the script ends
#   make_ntfs CLOCK IMAGE MKNTFS_ARGS...   mkntfs on an image file
#   mount_ntfs CLOCK IMAGE [-o OPTIONS]    ntfs-3g of the image on $mnt
#   unmount_ntfs                           its unmount, after the writes reach the image
# CLOCK is a UTC date ("2024-03-05 06:07:08") at which the tool's clock starts.
set -euo pipefail
export TZ=UTC

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
mnt="$work/mnt"
mkdir -p "$mnt"
ntfs_image_cleanup() {
    if mountpoint -q "$mnt" 2>/dev/null; then fusermount -u "$mnt" || true; fi
    rm -rf "$work"
}
trap ntfs_image_cleanup EXIT

# ntfs-3g becomes a daemon, which the faketime wrapper would wait for forever:
# the time library is preloaded into it directly, so that the mount returns
# and every stamp it writes is the clock.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1)
if [ -z "$faketime_lib" ]; then
    echo "libfaketime.so.1 not found (Debian package faketime)" >&2
    exit 1
fi

make_ntfs() {
    local clock=$1 img=$2
    shift 2
    if ! faketime -f "@$clock" mkntfs "$@" "$img" > "$work/mkntfs.log" 2>&1; then
        cat "$work/mkntfs.log" >&2
        return 1
    fi
}

mount_ntfs() {
    local clock=$1 img=$2
    shift 2
    LD_PRELOAD=$faketime_lib FAKETIME="@$clock" ntfs-3g "$@" "$img" "$mnt"
}

unmount_ntfs() {
    sync
    fusermount -u "$mnt"
}
