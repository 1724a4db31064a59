# Installs the Debian packages the suite needs that are missing, without
# leaving system snmpd or snmptrapd daemons running (the tests and the demo
# start private instances of their own). Sourced by scripts/test and scripts/demo.
qx_packages=(snmpd snmp snmptrapd libsnmp-dev libcurl4-openssl-dev pkg-config cmake ninja-build
             g++ clang libgtest-dev libgmock-dev googletest libbenchmark-dev iproute2 util-linux
             procps valgrind strace libclang-rt-14-dev smitools lintian clang-format clang-tidy)

qx_installed() {
    [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == "install ok installed" ]]
}

qx_install_missing() {
    local who=$1 p missing=()
    for p in "${qx_packages[@]}"; do
        qx_installed "$p" || missing+=("$p")
    done
    ((${#missing[@]})) || return 0

    echo "$who: installing ${missing[*]}"
    local sudo=()
    if ((EUID != 0)); then
        command -v sudo >/dev/null || { echo "$who: missing packages and not root: ${missing[*]}" >&2; return 1; }
        sudo=(sudo)
    fi

    # policy-rc.d answering 101 forbids every service start for the duration
    # of the install.
    local policy=/usr/sbin/policy-rc.d own_policy=
    if [[ ! -e $policy ]]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 0755 "$policy"
        own_policy=1
    fi
    local rc=0
    "${sudo[@]}" apt-get update || rc=$?
    if ((rc == 0)); then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}" </dev/null || rc=$?
    fi
    [[ -z $own_policy ]] || "${sudo[@]}" rm -f "$policy"
    ((rc == 0)) || return "$rc"

    # Under systemd the units are still enabled for the next boot, and a
    # policy-rc.d that was already there may have let them start: stop and
    # disable what this run installed.
    local daemon
    for daemon in snmpd snmptrapd; do
        [[ " ${missing[*]} " == *" $daemon "* ]] || continue
        if [[ -d /run/systemd/system ]] && command -v systemctl >/dev/null; then
            "${sudo[@]}" systemctl disable --now "$daemon" >/dev/null 2>&1 || true
        elif [[ -x /etc/init.d/$daemon ]]; then
            "${sudo[@]}" /etc/init.d/"$daemon" stop >/dev/null 2>&1 || true
        fi
    done
}
