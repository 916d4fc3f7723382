/*
 * Renders a RunReport as the /j JSON line. Small switch helpers turn each enum into fixed text,
 * and checkJson renders the /check results. runReportJson assembles the top-level object with the
 * exit code and an error line taken from the captured output. Fields that do not apply are written
 * as null rather than left out. The exceptions are check, which appears only after /check, a
 * probe's reason, and a finding's key, name and first_ fields.
 */
#include "app/run_report.h"

#include <nlohmann/json.hpp>

namespace vorlane {

namespace {

using Json = nlohmann::json;

// This helper alone returns nullptr for its None value, which runReportJson turns into JSON null.
const char* sourceText(RunReport::Source source) {
    switch (source) {
        case RunReport::Source::Pattern:
            return "pattern";
        case RunReport::Source::Database:
            return "database";
        case RunReport::Source::Kept:
            return "kept";
        case RunReport::Source::None:
            break;
    }
    // Reached for None and for any value outside the listed enumerators.
    return nullptr;
}

const char* restartText(RunReport::Restart restart) {
    switch (restart) {
        case RunReport::Restart::Requested:
            return "requested";
        case RunReport::Restart::Failed:
            return "failed";
        case RunReport::Restart::NotAsked:
            break;
    }
    return "not-asked";
}

const char* recordText(RunReport::Record record) {
    switch (record) {
        case RunReport::Record::Reserved:
            return "reserved";
        case RunReport::Record::Kept:
            return "kept";
        case RunReport::Record::Failed:
            return "failed";
        case RunReport::Record::Released:
            return "released";
        case RunReport::Record::None:
            break;
    }
    return "none";
}

const char* answerText(NameAnswer answer) {
    switch (answer) {
        case NameAnswer::OwnAddress:
            return "own";
        case NameAnswer::OtherAddress:
            return "taken";
        case NameAnswer::CannotTell:
            return "cannot-tell";
        case NameAnswer::NoHost:
            break;
    }
    // NoHost falls through to here, so a name no host answers to reads "free".
    return "free";
}

Json textOrNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// A line as written, less its line end.
std::string withoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

const char* findingKindText(CheckFinding::Kind kind) {
    switch (kind) {
        case CheckFinding::Kind::ImpossibleKey:
            return "impossible-key";
        case CheckFinding::Kind::RepeatedKey:
            return "repeated-key";
        case CheckFinding::Kind::RefusedName:
            return "refused-name";
        case CheckFinding::Kind::SharedName:
            return "shared-name";
        case CheckFinding::Kind::NotAnEntry:
            break;
    }
    return "not-an-entry";
}

Json checkJson(const RunReport::Check& check) {
    Json findings = Json::array();
    for (const CheckFinding& finding : check.found.findings) {
        // The line-number field is named by the place word, "line" or "row".
        Json item = {{"kind", findingKindText(finding.kind)},
                     {"fault", finding.fault()},
                     {check.place, finding.line},
                     {"text", describeFinding(finding, check.place)}};
        // A NotAnEntry finding has no key or name to show.
        if (finding.kind != CheckFinding::Kind::NotAnEntry) {
            item["key"] = finding.key;
            item["name"] = finding.name;
        }
        if (finding.firstLine != 0) item["first_" + check.place] = finding.firstLine;
        findings.push_back(item);
    }
    Json json = {{check.place + "s", check.found.lines},
                 {"faults", check.found.faults},
                 {"notices", check.found.findings.size() - check.found.faults},
                 {"findings", findings}};
    // Null unless stale= was given, in which case it is an array, possibly empty.
    json["stale"] = nullptr;
    if (check.stale) {
        Json stale = Json::array();
        for (const StaleEntry& entry : *check.stale) {
            stale.push_back(
                {{"key", entry.entry.key},
                 {"name", entry.entry.name},
                 {"reserved", entry.entry.reserved},
                 {"last_seen", entry.neverSeen ? Json(nullptr) : Json(entry.entry.lastSeen)}});
        }
        json["stale"] = stale;
    }
    return json;
}

}  // namespace

std::string runReportJson(const RunReport& report, int exitCode,
                          const std::vector<std::string>& lines) {
    Json json = Json::object();
    json["name"] = textOrNull(report.name);
    // Both come from the names read before any change; an empty pending name becomes null.
    json["previous"] = report.own ? Json(report.own->active) : Json(nullptr);
    json["pending"] =
        report.own && !report.own->pending.empty() ? Json(report.own->pending) : Json(nullptr);
    json["changed"] = report.changed;
    json["restart"] = restartText(report.restart);
    json["restart_required"] = report.restartRequired;
    const char* source = sourceText(report.source);
    json["source"] = source != nullptr ? Json(source) : Json(nullptr);
    // The key object appears only when key= named a kind; otherwise it is null.
    json["key"] = report.keyKind.empty()
                      ? Json(nullptr)
                      : Json{{"kind", report.keyKind}, {"value", report.keyValue}};
    Json record = {{"state", recordText(report.record)}};
    // A reason is given only for a Failed record.
    record["reason"] =
        report.record == RunReport::Record::Failed ? Json(report.recordReason) : Json(nullptr);
    json["record"] = record;
    Json probed = Json::array();
    for (const RunReport::Probe& probe : report.probed) {
        Json entry = {{"name", probe.name}, {"answer", answerText(probe.answer)}};
        // Only CannotTell answers carry the resolver's reason.
        if (probe.answer == NameAnswer::CannotTell) entry["reason"] = probe.reason;
        probed.push_back(entry);
    }
    json["probed"] = probed;
    json["preview"] = report.preview;
    if (report.check) json["check"] = checkJson(*report.check);
    json["exit_code"] = exitCode;
    std::optional<std::string> error;
    // Exit -14 with one captured line makes that line the error; with exit 0 only the usage screen
    // supplies one, its first line.
    if (exitCode != 0 && !lines.empty()) error = withoutLineEnd(lines.back());
    if (exitCode == 0 && report.usageShown && !lines.empty()) {
        error = withoutLineEnd(lines.front());
    }
    json["error"] = textOrNull(error);
    // -1 gives one line with no indentation; with ensure_ascii false, non-ASCII text stays raw
    // UTF-8, and invalid bytes are replaced.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vorlane
