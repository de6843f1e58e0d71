# The tree's one style: every tracked C and C++ file as .clang-format has it,
# checked with Debian 12's clang-format 14 (the version the tree was
# formatted with: another version formats differently), and one header-guard
# rule: an include guard in a header with an extern "C" interface, #pragma
# once in every other. Each file that breaks either is named. Sourced by
# .ci/run (install_packages comes from there).
install_packages clang-format
clang-format --version | grep -q ' version 14\.' || {
  echo "clang-format 14 is needed: $(clang-format --version)" >&2
  false
}

mapfile -t format_files < <(git ls-files '*.c' '*.cpp' '*.h')
# clang-format fails when a file would change; any other failure (its own
# configuration unreadable, say) names no file and is reported as it is.
format_status=0
format_report=$(clang-format --dry-run --Werror "${format_files[@]}" 2>&1) || format_status=$?
format_unformatted=$(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$format_report" | sort -u)
if [ "$format_status" -ne 0 ] && [ -z "$format_unformatted" ]; then
  echo "clang-format failed with status $format_status:" >&2
  tail -n 20 <<<"$format_report" >&2
  false
fi
format_guards=()
for format_file in "${format_files[@]}"; do
  [[ $format_file == *.h ]] || continue
  if grep -q 'extern "C"' "$format_file"; then
    grep -qE '^#ifndef [A-Z0-9_]+_H$' "$format_file" && ! grep -q '^#pragma once' "$format_file" ||
      format_guards+=("$format_file (extern \"C\": an include guard)")
  else
    grep -q '^#pragma once' "$format_file" && ! grep -qE '^#ifndef [A-Z0-9_]+_H$' "$format_file" ||
      format_guards+=("$format_file (C++ only: #pragma once)")
  fi
done
if [ -n "$format_unformatted" ] || [ ${#format_guards[@]} -gt 0 ]; then
  [ -z "$format_unformatted" ] || printf 'not formatted as .clang-format has it: %s\n' $format_unformatted >&2
  [ ${#format_guards[@]} -eq 0 ] || printf 'header guard: %s\n' "${format_guards[@]}" >&2
  echo "format with: git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format -i" >&2
  false
fi
echo "${#format_files[@]} files formatted as .clang-format has it, header guards by the rule"
