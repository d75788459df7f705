#!/bin/sh
# Layers include only downward. Each folder of src/ is one layer, bottom to
# top: base, platform (with its two backends), policy, crypto, decode,
# archive, extract, driver, ui. A file may include its own layer and those
# below it, except that crypto and decode stand beside policy and never
# include it (they report through their results); only the backends and the
# front ends see a backend's headers (platform/posix, platform/win32); the
# two backends and the two front ends never include each other; nothing in
# src/ includes the packer (tools/). Project headers count in either form,
# "layer/x.h" or <layer/x.h>. Prints every include that breaks a rule and
# fails when there is one.
# Usage: scripts/check-layers.sh [source root]   (default: the current folder)
cd "${1:-.}" || exit 2
find src -name '*.cpp' -o -name '*.h' -o -name '*.def' | sort | awk '
  function rank(layer) {
    return (layer in order) ? order[layer] : -1
  }
  # The layer of a path below src/ ("platform/posix/x.cpp" -> "platform"),
  # and its side ("posix", "win32", "console") where a layer has two.
  function layerOf(path, parts) {
    split(path, parts, "/")
    return parts[1]
  }
  function sideOf(path, parts, n) {
    n = split(path, parts, "/")
    return (n > 2 && (parts[2] == "posix" || parts[2] == "win32" || parts[2] == "console")) ? parts[2] : ""
  }
  BEGIN {
    n = split("base platform policy crypto decode archive extract driver ui", names, " ")
    for (i = 1; i <= n; i++) order[names[i]] = i
    bad = 0
  }
  {
    file = $0
    from = substr(file, 5)  # without "src/"
    fromLayer = layerOf(from)
    fromSide = sideOf(from)
    line = 0
    while ((getline text < file) > 0) {
      line++
      if (text !~ /^[ \t]*#[ \t]*include[ \t]*["<]/) continue
      target = text
      sub(/^[^"<]*["<]/, "", target)
      sub(/[">].*$/, "", target)
      if (target !~ /\//) continue  # a header beside the file
      toLayer = layerOf(target)
      toSide = sideOf(target)
      why = ""
      if (toLayer == "qbxpack")
        why = "the core never uses the packer"
      else if (rank(toLayer) < 0)
        continue  # not a layer of src/ (a generated or system header)
      else if (rank(fromLayer) < 0)
        why = "src/" fromLayer " is in no layer (add it to scripts/check-layers.sh)"
      else if (rank(toLayer) > rank(fromLayer))
        why = fromLayer " may not include " toLayer " (a higher layer)"
      else if (toLayer == "policy" && (fromLayer == "crypto" || fromLayer == "decode"))
        why = fromLayer " may not include policy (it reports through its results)"
      else if (toLayer == "platform" && toSide != "" && fromLayer != "ui" && !(fromLayer == "platform" && fromSide != ""))
        why = "only the backends and the front ends see platform/" toSide
      else if (toLayer == fromLayer && toSide != "" && toSide != fromSide)
        why = (fromSide == "" ? "shared " fromLayer " code" : fromSide) " may not include " toSide
      if (why != "") {
        printf "check-layers: %s:%d: includes \"%s\": %s\n", file, line, target, why
        bad = 1
      }
    }
    close(file)
  }
  END { exit bad }
'
