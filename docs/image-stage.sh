# image-stage.sh — sourced by the docs/make-*-images.sh scripts: root, build (the first argument,
# default build/), images (docs/images), a work folder, and a stage folder beside the pictures
# that each picture is copied into (mktemp: a name no one can guess) before it is renamed into
# place whole; both folders are removed on exit.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
images=$root/docs/images
mkdir -p "$images"
work=$(mktemp -d)
stage=$(mktemp -d "$images/.stage.XXXXXX")
trap 'rm -rf -- "$work" "$stage"' EXIT
