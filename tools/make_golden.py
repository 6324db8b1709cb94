#!/usr/bin/env python3
"""Writes the expected files of the configurator tests into tests/golden/<scenario>/.

The expectations are stated line by line below, worked out from the package files and the
answers of each scenario: which line of which file becomes which text, which lines are
inserted before which line, which lines are appended. Line numbers are those of the file
at the moment of the edit (after the edits listed before it). Each edit names what the old
line starts with, so a wrong number stops the script instead of producing a wrong file.

Texts are written here in UTF-8, converted to Windows-1251 and then to CP866 by the
measured Windows table (fixtures/windows/chartooem_1251_866.tsv), not by Python's codec.
Only files that differ from the package are written.

Usage: tools/make_golden.py [shared-dir]   (default: ../shared beside the repository)
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
SHARED = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "..", "shared")
PACKAGE = os.path.join(ROOT, "package")
GOLDEN = os.path.join(ROOT, "tests", "golden")


def load_table():
    table = {}
    with open(os.path.join(SHARED, "fixtures", "windows", "chartooem_1251_866.tsv")) as f:
        for line in f:
            if line.startswith("#") or line.startswith("in\t") or not line.strip():
                continue
            cols = line.split("\t")
            table[int(cols[0], 16)] = int(cols[2], 16)
    assert len(table) == 256
    return table


TABLE = load_table()


def oem(text):
    return bytes(TABLE[b] for b in text.encode("cp1251"))


def read_lines(path):
    data = open(path, "rb").read()
    assert data.endswith(b"\r\n")
    return data[:-2].split(b"\r\n")


# Edits: ("set", n, old_start, text)    line n (starting with old_start) becomes text
#        ("before", n, old_start, text) text is inserted before line n
#        ("append", text)               text is added after the last line
def apply(lines, edits):
    lines = list(lines)
    for edit in edits:
        kind = edit[0]
        if kind == "append":
            lines.append(oem(edit[1]))
            continue
        _, n, old_start, text = edit
        old = lines[n - 1]
        assert old.startswith(oem(old_start)), f"line {n} is {old!r}, expected {old_start!r}..."
        if kind == "set":
            lines[n - 1] = oem(text)
        else:
            lines.insert(n - 1, oem(text))
    return lines


# ---------------------------------------------------------------------------------------
# The base configurators, one function per scenario's answers.
# ---------------------------------------------------------------------------------------
def base_edits(a):
    """Edits of T-Mail, GoldED, ParToss, Filin and FastUUE for the answers `a`."""
    dial_local = (f"{a['country']}-{a['city']}-     " + (f"{a['outline']}W" if a["outline"] else ""))
    dial_long = (f"{a['country']}-     " + (f"{a['outline']}W8W-" if a["outline"] else "8W-"))
    dial_intl = (f"International-     {a['outline']}W8W10-" if a["outline"] else "International     8W10-")
    subst = [("append", f"{a['boss']} Time {a['worktime']} Phone {a['bossphone']}")]
    if a["freqtime"]:
        subst.append(("append", f"    #FTime {a['freqtime']}"))
    link = f"Link {a['boss']} ~\"{a['bossname']}\" &RAR +ACI "
    if a["echopas"]:
        link += f"#{a['echopas']} "
    if a["packetpas"]:
        link += f"?{a['packetpas']} "
    link += "$B"
    return {
        "T-MAIL/T-MAIL.CTL": [
            ("set", 11, "Address ", f"Address   {a['point']}@{a['netname']}"),
            ("set", 19, "SysOp ", f"SysOp   {a['name']}"),
            ("set", 20, "BBSName ", f"BBSName   {a['station']}"),
            ("set", 21, "Phone ", f"Phone   {a['phone']}"),
            ("set", 24, "Country ", f"Country   {a['country']}"),
            ("set", 22, "Place ", f"Place   {a['place']}"),
            ("set", 27, "Synchronize ", f"Synchronize   {a['boss']}"),
            ("set", 25, "UTC ", f"UTC   {a['utc']}"),
            ("set", 77, "Saver ", f"Saver   {a['saver']}"),
            ("set", 78, "Saver_time ", f"Saver_time   {a['savertime']}"),
            ("set", 32, "Port ", f"Port   {a['port']}"),
            ("set", 33, "Baud ", f"Baud   {a['speed']}"),
            ("set", 34, "Lock_Baud ", f"Lock_Baud   {a['portspeed']}"),
            ("set", 36, "Init2 ", f"Init2   {a['init']}"),
            ("set", 37, "Dial_Prefix ", f"Dial_Prefix   Default   ATD{a['prefix']}"),
            ("set", 23, "Flags ", f"Flags   {a['flags']}"),
            # The poll key before the first key.
            ("before", 70, "Key             <Alt-E>", f"Key   <F7>          Poll {a['boss']}"),
            # Three dialling rules where the first one stood.
            ("set", 51, "Dial            7-8332-", f"Dial   {dial_intl}"),
            ("before", 51, f"Dial   {dial_intl}", f"Dial   {dial_long}"),
            ("before", 51, f"Dial   {dial_long}", f"Dial   {dial_local}"),
        ],
        "T-MAIL/EVENTS.CTL": [("append", f"All-For *:*/*.* {a['boss']}")],
        "T-MAIL/TNC.CTL": [("set", 6, "Address ", f"Address   {a['point']}")],
        "T-MAIL/PASSWORD.LST": [("append", f"{a['boss']} {a['sessionpas']}")],
        "T-MAIL/SUBST.LST": subst,
        "GOLDED/GOLDED.CFG": [
            ("set", 92, "USERNAME ", f"USERNAME   {a['name']}"),
            ("set", 93, "ADDRESS ", f"ADDRESS   {a['point']}"),
            ("set", 165, "AddressMacro ", f"AddressMacro   af,AreaFix, {a['boss']},\"{a['echopas']}\",K/S"),
            ("before", 165, "AddressMacro   af,", f"AddressMacro   al,AllFix, {a['boss']},\"{a['fechopas']}\",K/S"),
        ],
        "GOLDED/GOLDLANG.CFG": [("set", 14, "WL_BLANKMSG ", f"WL_BLANKMSG   \"{a['origin']}\"")],
        "GOLDED/GOLDED.TPL": [
            ("set", 44, "Hi @TFName!", a["start"]),
            ("set", 89, "Bye @TFName!", a["finish"]),
        ],
        "PARTOSS/LINKS.CFG": [("append", link)],
        "PARTOSS/PARTOSS.CFG": [
            ("set", 18, "Address ", f"Address   {a['point']}"),
            ("set", 20, "SysOpName ", f"SysOpName   \"{a['name']}\" PERSONAL to"),
            ("set", 21, "Origin ", f"Origin   {a['origin']}"),
            ("set", 1032, "GroupName B ", f"GroupName B \"Внешние эхи от /{a['bossnode']}\""),
        ],
        "FILIN/FILIN.CTL": [
            ("set", 9, "Address ", f"Address   {a['point']}"),
            ("set", 33, "MgrOrigLine ", f"MgrOrigLine   \"{a['origin']}\""),
        ],
        "FILIN/LINKS.CTL": [
            ("set", 11, "Link  2:9999/9999", f"Link   {a['boss']} +A +B .N $A #{a['fechopas']} ~\"{a['bossname']}\""),
        ],
        "FILIN/NEW_AREA.TPL": [
            ("set", 7, "FromAddr ", f"FromAddr   {a['point']}"),
            ("set", 9, "ToAddr ", f"ToAddr   {a['point']}"),
            ("set", 11, "Origin ", f"Origin   {a['origin']}"),
        ],
        "FILIN/NEW_FILE.TPL": [
            ("set", 7, "FromAddr ", f"FromAddr   {a['point']}"),
            ("set", 9, "ToAddr ", f"ToAddr   {a['point']}"),
            ("set", 11, "Origin ", f"Origin   {a['origin']}"),
        ],
        "FASTUUE/FASTUUE.CTL": [
            ("set", 128, "#define (MacroOrigin) ", f"#define (MacroOrigin) {a['origin']}"),
            ("set", 129, "#define (MacroSystemName) ", f"#define (MacroSystemName) {a['station']}"),
            ("set", 130, "#define (MacroSysopName) ", f"#define (MacroSysopName) {a['name']}"),
            ("set", 131, "#define (MacroSystemAddress) ", f"#define (MacroSystemAddress) {a['point']}"),
        ],
    }


def aka_edits(a, k):
    """Edits of the additional-address step, after the base steps with the answers `a`."""
    subst = [("append", f"{k['boss']} Time {k['worktime']} Phone {k['bossphone']}")]
    if k["freqtime"]:
        subst.append(("append", f"    #FTime {k['freqtime']}"))
    link = f"Link {k['boss']} ~\"{k['bossname']}\" &RAR +ACI "
    if k["echopas"]:
        link += f"#{k['echopas']} "
    if k["packetpas"]:
        link += f"?{k['packetpas']} "
    link += "$C"
    return {
        "T-MAIL/T-MAIL.CTL": [
            ("set", 14, ";AKA ", f"AKA  {k['point']}@{k['netname']}"),
            # The base steps put two dialling rules and the poll key above the old keys:
            # the first key is now the poll key on line 72.
            ("before", 72, "Key   <F7>", f"Key   <Shift-F7>          Poll {k['boss']}"),
        ],
        # The first route is the one the base step appended (line 17).
        "T-MAIL/EVENTS.CTL": [("before", 17, "All-For *:*/*.*", f"All-For   {k['bossnode_addr']}.* {k['boss']}")],
        "T-MAIL/PASSWORD.LST": [("append", f"{k['boss']} {k['sessionpas']}")],
        "T-MAIL/SUBST.LST": subst,
        "GOLDED/GOLDED.CFG": [
            ("set", 94, ";ADDRESS ", f"ADDRESS {k['point']}"),
            ("set", 167, "; ", f"AddressMacro   af2,AreaFix, {k['boss']},\"{k['echopas']}\",K/S"),
            ("before", 167, "AddressMacro   af2,", f"AddressMacro   al2,AllFix, {k['boss']},\"{k['fechopas']}\",K/S"),
        ],
        "PARTOSS/LINKS.CFG": [("append", link)],
        "PARTOSS/PARTOSS.CFG": [
            ("set", 19, ";Address ", f"Address  {k['point']}"),
            ("set", 1033, ";GroupName C ", f"GroupName C \"Внешние эхи от /{k['bossnode']}\""),
        ],
        "FILIN/FILIN.CTL": [("set", 9, "Address   ", f"Address   {a['point']} {k['point']}")],
        "FILIN/LINKS.CTL": [("append", f"Link  {k['boss']} +A +B .N $A #{k['fechopas']} ~\"{k['bossname']}\"")],
    }


# The form's built-in answers.
DEFAULTS = dict(
    point="0:0/0.0", netname="fidonet", name="Point Name", station="Station Name", phone="-Unpublished-",
    place="Kirov, Russia", origin="..SkiP..", saver="ZzzZzz...", savertime="15", start="Hi @TFName!",
    finish="Bye @TFName!", utc="+4", bossname="Boss Name", boss="0:0/0.0", bossnode=0,
    bossphone="99-99-99", worktime="00:00-24:00", freqtime="00:00-24:00", sessionpas="CHANGEME",
    packetpas="CHANGEME", echopas="CHANGEME", fechopas="CHANGEME", country="7", city="8332", outline="",
    init="~AT &F1 E0 &D2 L1 S7=255|~", flags="9600,V32B,V42B,XX,MO", port="2", speed="38400",
    portspeed="115200", prefix="P",
)

# Cyrillic, '%' and printf-like directives in the answers, empty passwords, tone dialling,
# an outside line, no file-request hours. The test sets the same answers.
ANSWERS = dict(
    point="2:5020/1234.56", netname="fidonet", name="Иван Петров", station="Берлога 100%",
    phone="7-495-111-22-33", place="Москва", origin="Всё в порядке: 100% %s%d", saver="Ушёл %s",
    savertime="5", start="Привет, @TFName!", finish="Пока, @TFName! 100%", utc="+3",
    bossname="Сергей Сидоров", boss="2:5020/1234", bossnode=1234, bossphone="7-495-123-45-67",
    worktime="23:00-07:00", freqtime="", sessionpas="", packetpas="PKT%1", echopas="", fechopas="",
    country="7", city="495", outline="9", init="ATZ%", flags="V34,V42B,%X", port="4", speed="57600",
    portspeed="115200", prefix="T",
)

# The additional address, on top of ANSWERS.
AKA = dict(
    point="2:450/100.7", netname="othernet", bossname="Пётр %s Иванов", boss="2:450/100",
    bossnode_addr="2:450/100", bossnode=100, bossphone="7-8332-11-22-33", worktime="22:00-06:00",
    freqtime="01:00-05:00", sessionpas="AKA%PW", echopas="ECHO%1", fechopas="", packetpas="",
)


def write_scenario(name, edit_sets):
    out_dir = os.path.join(GOLDEN, name)
    if os.path.isdir(out_dir):
        shutil.rmtree(out_dir)
    files = sorted({f for edits in edit_sets for f in edits})
    for rel in files:
        lines = read_lines(os.path.join(PACKAGE, *rel.split("/")))
        for edits in edit_sets:
            lines = apply(lines, edits.get(rel, []))
        data = b"".join(l + b"\r\n" for l in lines)
        original = open(os.path.join(PACKAGE, *rel.split("/")), "rb").read()
        if data == original:
            continue
        path = os.path.join(out_dir, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    print(f"{name}: {len(files)} files")


def main():
    write_scenario("defaults", [base_edits(DEFAULTS)])
    write_scenario("answers", [base_edits(ANSWERS)])
    write_scenario("aka", [base_edits(ANSWERS), aka_edits(ANSWERS, AKA)])


if __name__ == "__main__":
    main()
