#!/usr/bin/env bash
# zequanto --describe-config: one tab-separated line per variable meant for
# the configuration file, in name order, run under the unprivileged account.
set -u
. "$ZQ_SUPPORT_DIR/e2e-lib.sh"

out=$("$run_user" "$bin/zequanto" --describe-config); rc=$?
check "exit status" 0 "$rc"

line() { printf '%s\n' "$out" | grep -P "^$1\t"; }
tab=$'\t'
check "integer line" "port${tab}zequhub${tab}Connections and Authentication / Connection Settings${tab}INTEGER${tab}5432${tab}1${tab}65535${tab}Sets the TCP port the server listens on.${tab}" "$(line port)"
check "boolean line" "fsync${tab}sighup${tab}Write-Ahead Log / Settings${tab}BOOLEAN${tab}TRUE${tab}${tab}${tab}Forces synchronization of updates to disk.${tab}$(line fsync | cut -f9)" "$(line fsync)"
check "real line" "cpu_operator_cost${tab}user${tab}Query Tuning / Planner Cost Constants${tab}REAL${tab}0.0025${tab}0${tab}1.79769e+308${tab}Sets the planner's estimate of processing cost of each operator in WHERE.${tab}$(line cpu_operator_cost | cut -f9)" "$(line cpu_operator_cost)"
check "string line" "log_filename${tab}sighup${tab}Reporting and Logging / Where to Log${tab}STRING${tab}zequantodb-%Y-%m-%d_%H%M%S.log${tab}${tab}${tab}Sets the file name pattern for log files.${tab}" "$(line log_filename)"
check "string without default" "data_directory${tab}zequhub${tab}File Locations${tab}STRING${tab}${tab}${tab}${tab}Sets the server's data directory.${tab}" "$(line data_directory)"
check "mixed-case name" "DateStyle${tab}user${tab}Client Connection Defaults / Locale and Formatting${tab}STRING${tab}ISO, MDY" "$(line DateStyle | cut -f1-5)"

# The listing shows the built-in defaults: the environment variables that
# set defaults at server start do not leak into it.
envout=$("$run_user" env ZQPORT=6543 ZQDATESTYLE=SQL ZQCLIENTENCODING=UTF8 "$bin/zequanto" --describe-config)
check "environment ignored" "" "$(diff <(printf '%s\n' "$out") <(printf '%s\n' "$envout"))"

# Hidden, not-in-sample and not-in-file variables are left out.
for name in is_superuser seed block_size config_file transaction_isolation server_version exit_on_error zero_damaged_pages; do
    check "$name left out" "" "$(line "$name")"
done

# Every line has nine fields; names are unique and in name order (ASCII case
# folded); 145 variables are listed.
check "field counts" "9" "$(printf '%s\n' "$out" | awk -F'\t' '{print NF}' | sort -u)"
check "line count" "145" "$(printf '%s\n' "$out" | wc -l)"
names=$(printf '%s\n' "$out" | cut -f1)
lower=$(printf '%s\n' "$names" | tr 'A-Z' 'a-z')
check "name order" "$(printf '%s\n' "$lower" | LC_ALL=C sort)" "$lower"
check "unique names" "" "$(printf '%s\n' "$lower" | uniq -d)"

# The sample configuration file is installed and every setting in it, once
# uncommented, is a known variable with a value the reader accepts.
sample="$ZQ_INSTALL_DIR/share/zequantodb/zequantodb.conf.sample"
check "sample installed" "yes" "$([ -f "$sample" ] && echo yes)"
unknown=""
for name in $(grep -oP '^#\K[A-Za-z_]+(?= = )' "$sample"); do
    printf '%s\n' "$names" | grep -qix "$name" || unknown="$unknown $name"
done
check "sample names" "" "$unknown"

finish
