/*
 * Holds the constant tables that decide what the registry step copies from an older version.
 * BackupRegistrySettings walks the version rows in order and settles on the first one that yields
 * at least one subkey, then copies the single values whose version number matches. A subkey is
 * appended to both the version key and the work key path, so each string starts with a backslash.
 */
#include "registry_tables.h"

namespace {

// Each older list leaves out the keys that later versions added.
constexpr const char* kList27[] = {
    "\\BC", "\\USER\\NewType", "\\USER\\System\\Pane", "\\USER\\System\\Document",
    "\\USER\\System\\General\\Operation", "\\USER\\System\\General\\JumpPalette",
    "\\USER\\Dialog2\\100", "\\USER\\Dialog2\\101", "\\USER\\Dialog2\\102", "\\USER\\Dialog2\\103",
    "\\USER\\Dialog2\\104", "\\USER\\Dialog2\\370", "\\USER\\Dialog2\\140", "\\USER\\Dialog2\\141",
    "\\USER\\Dialog2\\142", "\\USER\\Dialog2\\243", "\\USER\\Dialog2\\298", "\\USER\\Dialog2\\299",
    "\\USER\\Dialog2\\308", "\\USER\\Dialog2\\554"};
// For 26 to 21: kList27 without General\JumpPalette and Dialog2\554.
constexpr const char* kList21[] = {
    "\\BC", "\\USER\\NewType", "\\USER\\System\\Pane", "\\USER\\System\\Document",
    "\\USER\\System\\General\\Operation", "\\USER\\Dialog2\\100", "\\USER\\Dialog2\\101",
    "\\USER\\Dialog2\\102", "\\USER\\Dialog2\\103", "\\USER\\Dialog2\\104", "\\USER\\Dialog2\\370",
    "\\USER\\Dialog2\\140", "\\USER\\Dialog2\\141", "\\USER\\Dialog2\\142", "\\USER\\Dialog2\\243",
    "\\USER\\Dialog2\\298", "\\USER\\Dialog2\\299", "\\USER\\Dialog2\\308"};
// For 20 to 14: also without \BC and \USER\NewType.
constexpr const char* kList14[] = {
    "\\USER\\System\\Pane", "\\USER\\System\\Document", "\\USER\\System\\General\\Operation",
    "\\USER\\Dialog2\\100", "\\USER\\Dialog2\\101", "\\USER\\Dialog2\\102", "\\USER\\Dialog2\\103",
    "\\USER\\Dialog2\\104", "\\USER\\Dialog2\\370", "\\USER\\Dialog2\\140", "\\USER\\Dialog2\\141",
    "\\USER\\Dialog2\\142", "\\USER\\Dialog2\\243", "\\USER\\Dialog2\\298", "\\USER\\Dialog2\\299",
    "\\USER\\Dialog2\\308"};
// For 13 to 11: also without Dialog2\298, 299 and 308.
constexpr const char* kList11[] = {
    "\\USER\\System\\Pane", "\\USER\\System\\Document", "\\USER\\System\\General\\Operation",
    "\\USER\\Dialog2\\100", "\\USER\\Dialog2\\101", "\\USER\\Dialog2\\102", "\\USER\\Dialog2\\103",
    "\\USER\\Dialog2\\104", "\\USER\\Dialog2\\370", "\\USER\\Dialog2\\140", "\\USER\\Dialog2\\141",
    "\\USER\\Dialog2\\142", "\\USER\\Dialog2\\243"};

// PELM_ROW(27, kList27) gives "27", "PELM27.DAT" and the key ending in "\27.0"; v must be a bare
// number, because #v turns its spelling into text.
#define PELM_ROW(v, list) {#v, "PELM" #v ".DAT", "Software\\Norvane\\Pelm\\" #v ".0", list}
constexpr RegistryVersionRow kVersions[] = {
    PELM_ROW(27, kList27), PELM_ROW(26, kList21), PELM_ROW(25, kList21), PELM_ROW(24, kList21),
    PELM_ROW(23, kList21), PELM_ROW(22, kList21), PELM_ROW(21, kList21), PELM_ROW(20, kList14),
    PELM_ROW(19, kList14), PELM_ROW(18, kList14), PELM_ROW(17, kList14), PELM_ROW(16, kList14),
    PELM_ROW(15, kList14), PELM_ROW(14, kList14), PELM_ROW(13, kList11), PELM_ROW(12, kList11),
    PELM_ROW(11, kList11)};
#undef PELM_ROW

constexpr char kGeneral[] = "\\USER\\System\\General";
// These values sit in General itself, of which the lists above name only subkeys, so they are
// copied one by one. Versions 20 and older have no row and get no single values.
constexpr ValueCopyRow kValueCopies[] = {
    {"27", kGeneral, "NewTypeMode"}, {"27", kGeneral, "SharpType"}, {"27", kGeneral, "JumpPalette"},
    {"27", kGeneral, "Name"},        {"27", kGeneral, "SimpleMenu"}, {"27", kGeneral, "NovelFKey"},
    {"27", kGeneral, "Logo"},        {"26", kGeneral, "NewTypeMode"}, {"25", kGeneral, "NewTypeMode"},
    {"24", kGeneral, "NewTypeMode"}, {"23", kGeneral, "NewTypeMode"}, {"22", kGeneral, "NewTypeMode"},
    {"21", kGeneral, "NewTypeMode"}};

}  // namespace

std::span<const RegistryVersionRow> RegistryVersionTable() { return kVersions; }
std::span<const ValueCopyRow> ValueCopyTable() { return kValueCopies; }
