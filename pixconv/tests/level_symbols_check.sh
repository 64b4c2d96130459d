#!/bin/sh
# Checks that the converter's object files share no weak symbol between
# instruction-set levels. An inline function or template compiled into a
# unit built for AVX2 or AVX-512 and also into another unit leaves one copy
# in the program; where the compiler did not inline it (debug and sanitizer
# builds) the linker may keep the wide one and the baseline path calls it.
#
# Usage: level_symbols_check.sh <nm> <file listing the object files, one a line>
# A unit's level comes from its file name: ...Avx512..., ...Avx2..., else baseline.
set -eu
nm_tool=$1
list=$2
[ -s "$list" ] || { echo "no object list: $list" >&2; exit 2; }
table=$(mktemp)
trap 'rm -f "$table"' EXIT
count=0
while IFS= read -r obj; do
    [ -n "$obj" ] || continue
    [ -f "$obj" ] || { echo "missing object file: $obj" >&2; exit 2; }
    case $(basename "$obj") in
        *Avx512*) level=avx512 ;;
        *Avx2*) level=avx2 ;;
        *) level=baseline ;;
    esac
    # Every defined global symbol with its kind: weak (W, V), unique (u) or
    # strong (the other upper-case kinds); local ones (lower case) cannot
    # clash. DW.ref.* are the compiler's pointers to the exception personality
    # routine: the same bytes in every unit, no code.
    "$nm_tool" --defined-only "$obj" | awk -v level="$level" -v obj="$obj" '
        NF >= 3 && $2 ~ /^[A-Zuvw]$/ && $3 !~ /^DW\.ref\./ { print $3, $2, level, obj }' >>"$table"
    count=$((count + 1))
done <"$list"
[ "$count" -gt 0 ] || { echo "no object files listed" >&2; exit 2; }

# A symbol is a fault when some unit defines it weak or unique and units of
# more than one level define it.
awk '
    {
        kind[$1] = kind[$1] " " $2
        key = $1 SUBSEP $3
        if (!(key in seen)) { seen[key] = 1; levels[$1] = levels[$1] " " $3 }
        where[$1] = where[$1] "\n    " $2 " " $3 ": " $4
    }
    END {
        bad = 0
        for (s in levels) {
            n = split(levels[s], l, " ")
            if (n < 2 || kind[s] !~ /[WVwvu]/) continue
            print "shared between levels:" levels[s] ": " s where[s]
            bad++
        }
        if (bad) { print bad " weak symbol(s) shared between instruction-set levels"; exit 1 }
    }' "$table"
echo "checked $count object files: no weak symbol shared between instruction-set levels"
