# Sourced by the scripts that show widgets: when there is no display, starts
# a display of their own (Xvfb, which writes the number it took to the
# descriptor), exports DISPLAY, adds the server to the caller's "pids" array
# and sets headless=1; with a display, sets headless=0.
#   own_display NAME   (NAME heads the error message)
own_display() {
  headless=0
  [ -z "${DISPLAY:-}" ] || return 0
  headless=1
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  local line display_number=""
  for _ in 1 2; do
    read -r -u 3 line || break
    case "$line" in
      pid\ *) pids+=("${line#pid }") ;;
      *) display_number=$line ;;
    esac
  done
  if [ -z "$display_number" ]; then
    echo "$1: Xvfb did not start." >&2
    exit 1
  fi
  export DISPLAY=":$display_number"
  echo "Started Xvfb on $DISPLAY."
}
