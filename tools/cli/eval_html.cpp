// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// `eval --html`: the report as one page that needs nothing beside it: the
// tables of the JSON report, the plots as inline SVG and the worst genuine
// and best impostor pairs with the picture of their alignment (as `explain`
// draws it) inline as PNG.  Every table row that shows a rate carries the
// JSON path of that rate (data-json), so that a test can hold the page to
// the report.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "cli/common.hpp"
#include "cli/eval.hpp"
#include "cli/files.hpp"
#include "cli/plot.hpp"
#include "explain/explain.hpp"

namespace fvtool {

namespace {

using nlohmann::json;

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again: "a<b" becomes "a&lt;b". A single quote passes through unchanged, so an attribute
// built from the result must stand in double quotes, as the alt text in pair_section does.
std::string escape(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "x86_64-linux-gnu, kernels avx2 (compiled avx2 sse41 sse2 scalar), default keys".
std::string build_summary(const json &b) {
  // Returns plain text, not HTML: the caller escapes the whole sentence. The caller also tests the
  // build block for null first, because each of the four fields is read here without a check.
  return b["target"].get<std::string>() + ", kernels " + b["kernels"].get<std::string>() +
         " (compiled " + b["compiled_kernels"].get<std::string>() + "), " +
         (b["default_keys"].get<bool>() ? "public default keys" : "keys of its own");
}

// Standard base64 for the data URI of a picture: every three bytes become a 24-bit number that is
// cut into four 6-bit indexes into the alphabet. The single byte 0x4D gives n = 0x4D0000, the
// indexes 19 and 16, and so "TQ==".
std::string base64(const std::vector<uint8_t> &data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact length of the result, as a last group of one or two bytes is still written as four
  // characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    // Bytes past the end count as zero and are not read. The widening to 32 bits comes before the
    // shifts, so that they work on unsigned values.
    const uint32_t n = (uint32_t{data[i]} << 16) |
                       (i + 1 < data.size() ? uint32_t{data[i + 1]} << 8 : 0u) |
                       (i + 2 < data.size() ? uint32_t{data[i + 2]} : 0u);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // The third character needs a second byte in the group and the fourth a third one; without it
    // the padding sign takes the place, which tells a decoder how many bytes to drop.
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// An SVG document made fit to sit inline in a page beside others: no XML
// declaration, and every id (glyphs, clips) prefixed, since the ids of all
// inline pictures share the page.
std::string inline_svg(std::string svg, const std::string &prefix) {
  // Cuts whatever precedes the root element, such as the XML declaration. Text without an svg
  // element is left whole.
  const size_t start = svg.find("<svg");
  if (start != std::string::npos) svg.erase(0, start);
  // The search goes on behind the text just inserted. The replacements begin with the pattern they
  // replace, so a search from the same position would find it again and never end.
  const auto replace_all = [&](const std::string &from, const std::string &to) {
    for (size_t pos = svg.find(from); pos != std::string::npos;
         pos = svg.find(from, pos + to.size()))
      svg.replace(pos, from.size(), to);
  };
  // An id and the references to it must change together, or glyphs and clips no longer resolve.
  // With the prefix "det-", id="g1" becomes id="det-g1" and url(#g1) becomes url(#det-g1). The
  // href pattern also catches xlink:href, being a part of it.
  replace_all("id=\"", "id=\"" + prefix);
  replace_all("href=\"#", "href=\"#" + prefix);
  replace_all("url(#", "url(#" + prefix);
  return svg;
}

// One row of a rate table: figure, count, rate, interval and its kind,
// Wilson beside.
std::string rate_row(const std::string &label, const std::string &pointer, const json &r) {
  // The label is escaped here but the pointer goes in as it is, so callers pass only paths made of
  // fixed names and indexes. The cells must keep the order of the columns in rate_table_head.
  std::string s = "<tr data-json=\"" + pointer + "\"><th>" + escape(label) + "</th>";
  // The test for null comes first, since a null block has no "rate" to look up. A null block shows
  // as 0/0, a block with trials but no rate as 0 over its trials; both read "n/a".
  if (r.is_null() || r["rate"].is_null()) {
    const std::string trials = r.is_null() ? "0" : std::to_string(r["trials"].get<size_t>());
    return s + "<td class=\"count\">0/" + trials +
           "</td><td class=\"rate\">n/a</td><td class=\"ci\"></td><td class=\"kind\"></td>"
           "<td class=\"wilson\"></td></tr>\n";
  }
  s += "<td class=\"count\">" + std::to_string(r["count"].get<size_t>()) + "/" +
       std::to_string(r["trials"].get<size_t>()) + "</td>";
  s += "<td class=\"rate\">" + percent(r["rate"].get<double>()) + "</td>";
  s += "<td class=\"ci\">" + percent(r["ci95"][0].get<double>()) + " - " +
       percent(r["ci95"][1].get<double>()) + "</td>";
  s += "<td class=\"kind\">" + escape(r["interval"].get<std::string>()) + "</td>";
  // A block that has a rate must also carry its interval, the kind of the interval and the Wilson
  // block, as all of them are read without a test.
  const json &w = r["wilson"];
  s += "<td class=\"wilson\">" + percent(w["ci95"][0].get<double>()) + " - " +
       percent(w["ci95"][1].get<double>()) + "</td></tr>\n";
  return s;
}

// Leaves the table and its body open. The caller appends rows of six cells from rate_row or
// estimate_row and then writes the closing tags itself.
std::string rate_table_head() {
  return "<table class=\"rates\"><thead><tr><th>figure</th><th>count</th><th>rate</th>"
         "<th>95% interval</th><th>kind</th><th>Wilson</th></tr></thead><tbody>\n";
}

// A figure that is no plain count (EER, generalised rates): value, interval,
// kind.
std::string estimate_row(const std::string &label, const std::string &pointer, const json &e,
                         const std::string &note) {
  // Fills the same six columns as rate_row so that both kinds of row can share a table: the count
  // stays empty, and the Wilson column carries the note.
  std::string s = "<tr data-json=\"" + pointer + "\"><th>" + escape(label) + "</th>";
  // With a null rate nothing else of e is read, so a caller with no estimate can pass an object
  // that holds only a null "rate" and say in the note what is lacking.
  if (e["rate"].is_null())
    return s +
           "<td class=\"count\"></td><td class=\"rate\">n/a</td><td class=\"ci\"></td>"
           "<td class=\"kind\"></td><td class=\"wilson\">" +
           escape(note) + "</td></tr>\n";
  return s + "<td class=\"count\"></td><td class=\"rate\">" + percent(e["rate"].get<double>()) +
         "</td><td class=\"ci\">" + percent(e["ci95"][0].get<double>()) + " - " +
         percent(e["ci95"][1].get<double>()) + "</td><td class=\"kind\">" +
         escape(e["interval"].get<std::string>()) + "</td><td class=\"wilson\">" + escape(note) +
         "</td></tr>\n";
}

// The pairs shown with pictures: the worst genuine pairs (largest distance)
// and the best impostor pairs (smallest).
std::vector<size_t> extreme_pairs(const fveval::Evaluation &p, bool genuine, size_t count) {
  // Relies on the order of pairs(): the genuine ones first, the impostors behind them. With 4
  // genuine pairs among 10, the impostor list has 6 entries and counts from 4 to 9. The values are
  // indexes into pairs(), which distance() and matched() take as well.
  std::vector<size_t> idx(genuine ? p.genuine_pairs() : p.pairs().size() - p.genuine_pairs());
  std::iota(idx.begin(), idx.end(), genuine ? 0 : p.genuine_pairs());
  // The stable sort leaves pairs of equal distance in index order, so that the choice among ties
  // is the same on each run.
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    return genuine ? p.distance(a) > p.distance(b) : p.distance(a) < p.distance(b);
  });
  // The minimum matters: resizing beyond the number of pairs would append zeros, and index 0 would
  // appear as a pair that was never chosen.
  idx.resize(std::min(idx.size(), count));
  return idx;
}

std::string pair_section(const EvalRun &run, bool genuine) {
  const fveval::Evaluation &p = *run.protocol;
  std::string s = std::string("<h3>") +
                  (genuine ? "Worst genuine pairs (largest decision distance)"
                           : "Best impostor pairs (smallest decision distance)") +
                  "</h3>\n<div class=\"pairs\">\n";
  // Three pairs of each kind at most; a run with fewer shows what it has, and an empty list ends
  // the section with "none" and a closed div.
  const std::vector<size_t> pairs = extreme_pairs(p, genuine, 3);
  if (pairs.empty()) return s + "<p>none</p></div>\n";
  for (size_t i : pairs) {
    const fveval::Pair &pair = p.pairs()[i];
    // A pair names a search and a record, not a capture or a finger. The search leads to the
    // capture, whose index also selects the template below, and record_finger leads from the
    // record to the finger's name.
    const size_t capture = p.searches()[pair.search].capture;
    const std::string probe = p.capture_label(capture);
    const std::string record = p.fingers()[p.record_finger(pair.record)].name;
    // Filled by ExplainPair, and used for the picture only if that call returns an empty string.
    // Any other result is the reason, printed in place of the picture, and the page goes on with
    // the next pair.
    fvexplain::PairExplanation x;
    // The gallery holds its records end to end, kRecordSize elements each, so record 2 begins at 2
    // * kRecordSize.
    const std::string why = fvexplain::ExplainPair(
        run.templates[capture].data(), run.gallery.data() + pair.record * kRecordSize, x);
    s += "<figure><figcaption>probe " + escape(probe) + " against the record of " + escape(record) +
         ": decision distance " + fixed3(p.distance(i)) +
         (p.matched(i) ? ", match" : ", no match") + "</figcaption>";
    if (why.empty()) {
      s += "<img alt=\"alignment of " + escape(probe) + " over " + escape(record) +
           "\" src=\"data:image/png;base64," + base64(alignment_picture_png(x)) + "\">";
    } else {
      s += "<p>" + escape(why) + "</p>";
    }
    s += "</figure>\n";
  }
  return s + "</div>\n";
}

// The class names must match those written by the row and section functions: renaming "count",
// "rate", "plots" or "pairs" in one place alone silently drops the style.
const char *const kStyle = R"(
body { font-family: sans-serif; margin: 24px; color: #222; max-width: 1200px; }
h1 { font-size: 22px; } h2 { font-size: 18px; margin-top: 28px; } h3 { font-size: 15px; }
table { border-collapse: collapse; margin: 8px 0 16px; font-size: 13px; }
th, td { border: 1px solid #ccc; padding: 3px 8px; text-align: left; }
thead th { background: #eee; } tbody th { font-weight: normal; }
td.count, td.rate, td.ci, td.wilson { text-align: right; white-space: nowrap; }
.plots svg { display: block; margin: 8px 0; max-width: 100%; height: auto; }
.pairs { display: flex; flex-wrap: wrap; gap: 16px; }
figure { margin: 0; font-size: 12px; } figure img { display: block; border: 1px solid #ddd; }
p.note { font-size: 12px; color: #555; }
)";

}  // namespace

// The figures in the tables come from doc, the JSON report; run serves only for the curves and the
// pictures of pairs. Both must therefore stem from the same evaluation, or the page contradicts
// itself.
void write_eval_html(const EvalRun &run, const json &doc, const std::string &path) {
  // References into doc, not copies. On a const json, operator[] cannot add a key that is absent,
  // so every field used below has to be in the report, if only as null where a test for null
  // follows.
  const json &pr = doc["protocol"], &acq = doc["acquisition"], &en = doc["enrolment"];
  const json &v = doc["verification"], &id = doc["identification"], &ver = doc["version"];
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n";
  h += "<title>fingervein evaluation of " + escape(doc["dataset"].get<std::string>()) +
       "</title>\n<style>" + kStyle + "</style></head><body>\n";
  h += "<h1>fingervein evaluation of " + escape(doc["dataset"].get<std::string>()) + "</h1>\n";
  // One buffer serves all formatted lines; each text is copied into the page before the next one
  // overwrites it. snprintf cuts a longer text at 511 characters instead of writing past the end.
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%zu fingers (%zu for enrolment, %zu held out, %zu skipped), %zu captures, "
                "layout %s; threshold %.2f; %d attempts per finger",
                pr["fingers"].get<size_t>(), pr["enrolment_fingers"].get<size_t>(),
                pr["held_out_fingers"].get<size_t>(), pr["skipped_fingers"].size(),
                acq["captures"].get<size_t>(), doc["layout"].get<std::string>().c_str(),
                pr["threshold"].get<double>(), pr["attempts"].get<int>());
  h += "<p>" + escape(buf) + ".</p>\n";
  const json &b = pr["bootstrap"];
  // The seed is cast because uint64_t is a different type from platform to platform, while %llu
  // demands unsigned long long.
  std::snprintf(buf, sizeof buf,
                "Intervals: the subsets bootstrap over %zu fingers (%zu resamples, seed %llu), "
                "the rule of three where nothing was observed; the Wilson interval, which takes "
                "every trial as independent, beside for comparison.",
                b["fingers"].get<size_t>(), b["resamples"].get<size_t>(),
                static_cast<unsigned long long>(b["seed"].get<uint64_t>()));
  h += "<p class=\"note\">" + escape(buf) + "</p>\n";
  h +=
      "<table class=\"versions\"><tbody><tr><th>library</th><td>" +
      escape(ver["library"].get<std::string>()) + "</td></tr><tr><th>tool</th><td>" +
      escape(ver["tool"].get<std::string>()) + "</td></tr><tr><th>protocol</th><td>" +
      escape(ver["protocol"].get<std::string>()) + "</td></tr><tr><th>build</th><td>" +
      (ver["build"].is_null() ? std::string("not recorded") : escape(build_summary(ver["build"]))) +
      "</td></tr></tbody></table>\n";

  h += "<h2>Acquisition and enrolment</h2>\n" + rate_table_head();
  h += rate_row("failure to acquire (FTA)", "/acquisition/fta", acq["fta"]);
  h +=
      rate_row("failure to enrol (FTE), " + std::to_string(en["attempts"].get<int>()) + " attempts",
               "/enrolment/fte", en["fte"]);
  // The path uses the position in the array, not the number of attempts: the first entry is
  // /enrolment/by_attempts/0/fte whatever its label says.
  for (size_t k = 0; k < en["by_attempts"].size(); ++k) {
    const json &a = en["by_attempts"][k];
    std::snprintf(buf, sizeof buf, "FTE at %zu attempts (%zu fusion calls, at most %d a finger)",
                  a["attempts"].get<size_t>(), a["fusions"].get<size_t>(),
                  a["most_fusions_per_finger"].get<int>());
    h += rate_row(buf, "/enrolment/by_attempts/" + std::to_string(k) + "/fte", a["fte"]);
  }
  h += "</tbody></table>\n";
  // The table appears only when a capture failed. Its rows hold messages instead of rates and so
  // carry no data-json.
  if (!acq["failed_captures"].empty()) {
    h += "<table class=\"failures\"><thead><tr><th>capture not acquired</th><th>why</th></tr>"
         "</thead><tbody>\n";
    for (const json &f : acq["failed_captures"])
      h += "<tr><td>" + escape(f["capture"].get<std::string>()) + "</td><td>" +
           escape(f["message"].get<std::string>()) + "</td></tr>\n";
    h += "</tbody></table>\n";
  }

  h += "<h2>Verification (1:1)</h2>\n";
  std::snprintf(buf, sizeof buf, "%zu genuine pairs of %zu fingers, %zu impostor pairs%s.",
                v["genuine_pairs"].get<size_t>(), v["genuine_fingers"].get<size_t>(),
                v["impostor_pairs"].get<size_t>(),
                v["impostor_sampled"].get<bool>() ? " (a deterministic sample)" : " (all)");
  h += "<p>" + escape(buf) + "</p>\n" + rate_table_head();
  h += rate_row("false match rate (FMR)", "/verification/fmr", v["fmr"]);
  h += rate_row("false non-match rate (FNMR)", "/verification/fnmr", v["fnmr"]);
  // Targets are stored as fractions and shown as percentages: 0.001 gives the label "FNMR at FMR
  // 0.1%".
  for (size_t k = 0; k < v["fnmr_at_fmr"].size(); ++k) {
    const json &op = v["fnmr_at_fmr"][k];
    std::snprintf(buf, sizeof buf, "FNMR at FMR %g%%", 100.0 * op["fmr_target"].get<double>());
    const std::string ptr = "/verification/fnmr_at_fmr/" + std::to_string(k);
    // A resolved target points at its "fnmr" block. An unresolved one has no rate to show, so the
    // row points at the entry itself and states how many impostor pairs it would take.
    if (op["resolved"].get<bool>()) {
      h += rate_row(buf, ptr + "/fnmr", op["fnmr"]);
    } else {
      h += estimate_row(
          buf, ptr, json{{"rate", nullptr}},
          "needs " + std::to_string(op["needed_impostor_pairs"].get<size_t>()) + " impostor pairs");
    }
  }
  h += estimate_row("equal error rate (EER)", "/verification/eer",
                    v["eer"]["resolved"].get<bool>() ? v["eer"] : json{{"rate", nullptr}},
                    v["eer"]["resolved"].get<bool>()
                        ? "at distance " + fixed3(v["eer"]["threshold"].get<double>())
                        : "needs genuine and impostor pairs");
  h += estimate_row("generalised FAR", "/verification/generalised_far", v["generalised_far"],
                    "FMR (1 - FTA)(1 - FTE)");
  h += estimate_row("generalised FRR", "/verification/generalised_frr", v["generalised_frr"],
                    "FTE, FTA and FNMR folded in");
  h += "</tbody></table>\n";
  h += "<table class=\"distances\"><thead><tr><th>decision distance</th><th>min</th>"
       "<th>median</th><th>median, 95% interval</th><th>max</th></tr></thead><tbody>\n";
  // The same word builds the key, the path and the row's heading. A null block, as for a kind
  // without distances, gives no row at all.
  for (const char *kind : {"genuine", "impostor"}) {
    const json &d = v[std::string(kind) + "_distance"];
    if (d.is_null()) continue;
    h += std::string("<tr data-json=\"/verification/") + kind + "_distance\"><th>" + kind +
         "</th><td>" + fixed3(d["min"].get<double>()) + "</td><td class=\"median\">" +
         fixed3(d["median"].get<double>()) + "</td><td>" +
         (d["median_ci95"].is_null() ? std::string("n/a")
                                     : fixed3(d["median_ci95"][0].get<double>()) + " - " +
                                           fixed3(d["median_ci95"][1].get<double>())) +
         "</td><td>" + fixed3(d["max"].get<double>()) + "</td></tr>\n";
  }
  h += "</tbody></table>\n";

  const json &quality = doc["quality"];
  h += "<h2>Capture quality: error versus discard</h2>\n<p class=\"note\">FNMR at the "
       "threshold over the genuine pairs left when those of the lowest quality (the lower of "
       "the probe's and the record's) are discarded.</p>\n" +
       rate_table_head();
  for (size_t k = 0; k < quality["error_versus_discard"].size(); ++k) {
    const json &d = quality["error_versus_discard"][k];
    // Entries without a rate are passed over but still counted in k, so the paths of the later
    // rows stay true to the array.
    if (d["fnmr"]["rate"].is_null()) continue;
    std::snprintf(buf, sizeof buf, "FNMR, %g%% asked, %zu pairs discarded",
                  100.0 * d["fraction"].get<double>(), d["discarded"].get<size_t>());
    h += rate_row(buf, "/quality/error_versus_discard/" + std::to_string(k) + "/fnmr", d["fnmr"]);
  }
  h += "</tbody></table>\n";

  h += "<h2>Identification (1:N)</h2>\n";
  std::snprintf(buf, sizeof buf,
                "Gallery of %zu records; %zu mated searches (no match %zu, wrong finger %zu, "
                "not acquired %zu), %zu non-mated searches.",
                id["gallery_records"].get<size_t>(), id["mated_searches"].get<size_t>(),
                id["no_match"].get<size_t>(), id["wrong_finger"].get<size_t>(),
                id["mated_fta"].get<size_t>(), id["non_mated_searches"].get<size_t>());
  h += "<p>" + escape(buf) + "</p>\n" + rate_table_head();
  h += rate_row("false negative identification rate (FNIR)", "/identification/fnir", id["fnir"]);
  h += rate_row("false positive identification rate (FPIR)", "/identification/fpir", id["fpir"]);
  // With a single presentation the two transaction rows are left out, and only the plain FNIR and
  // FPIR above remain.
  if (id["transactions"]["presentations"].get<int>() > 1) {
    const int k = id["transactions"]["presentations"].get<int>();
    std::snprintf(buf, sizeof buf, "FNIR, transactions of up to %d presentations", k);
    h += rate_row(buf, "/identification/transactions/fnir", id["transactions"]["fnir"]);
    std::snprintf(buf, sizeof buf, "FPIR, transactions of up to %d presentations", k);
    h += rate_row(buf, "/identification/transactions/fpir", id["transactions"]["fpir"]);
  }
  const json &cmc = id["cmc"];
  // The DIR rows depend on this condition too: without a rank-1 rate none of them appears,
  // whatever their own "resolved" says.
  if (cmc["resolved"].get<bool>() && !cmc["rank1"].is_null()) {
    h += rate_row("rank-1 identification rate (CMC)", "/identification/cmc/rank1", cmc["rank1"]);
    for (size_t k = 0; k < id["dir_at_fpir"].size(); ++k) {
      const json &dp = id["dir_at_fpir"][k];
      std::snprintf(buf, sizeof buf, "DIR at FPIR %g%%", 100.0 * dp["fpir_target"].get<double>());
      const std::string ptr = "/identification/dir_at_fpir/" + std::to_string(k);
      if (dp["resolved"].get<bool>()) {
        h += rate_row(buf, ptr + "/dir", dp["dir"]);
      } else {
        h += estimate_row(buf, ptr, json{{"rate", nullptr}},
                          "needs " + std::to_string(dp["needed_non_mated_searches"].get<size_t>()) +
                              " non-mated searches");
      }
    }
  }
  h += "</tbody></table>\n";
  // Tested again on its own, after the rate table is closed, because the ranks have a table of
  // their own. An unresolved CMC must bring a "reason", which is printed instead.
  if (cmc["resolved"].get<bool>()) {
    h += "<table class=\"cmc\"><thead><tr><th>rank</th>";
    // Header and values come from two arrays in two loops, so "ranks" and "identification_rate"
    // need the same length and order for the columns to line up.
    for (const json &k : cmc["ranks"]) h += "<th>" + std::to_string(k.get<size_t>()) + "</th>";
    h += "</tr></thead><tbody><tr><th>identified</th>";
    for (const json &r : cmc["identification_rate"])
      h += "<td>" + (r.is_null() ? std::string("n/a") : percent(r.get<double>())) + "</td>";
    h += "</tr></tbody></table>\n<p class=\"note\">CMC: the rank of a mated search's own record "
         "among all records by 1:1 decision distance (a record at the same distance ranks "
         "first).</p>\n";
  } else {
    h += "<p class=\"note\">CMC and DIR: n/a (" + escape(cmc["reason"].get<std::string>()) +
         ").</p>\n";
  }

  // Computed anew from the evaluation, not read from the report. The plots need both kinds of
  // pairs, since the DET plot divides by both counts; with either list empty the whole section is
  // dropped.
  const ErrorCurves curves = error_curves(*run.protocol);
  if (!curves.genuine.empty() && !curves.impostor.empty()) {
    h += "<h2>Curves</h2>\n<div class=\"plots\">\n";
    // Each picture gets a prefix of its own. Two equal prefixes would let one plot take its glyphs
    // or clips from another.
    h += inline_svg(det_plot_svg(curves), "det-") + "\n";
    h += inline_svg(roc_plot_svg(curves), "roc-") + "\n";
    h += inline_svg(histogram_svg(curves), "hist-") + "\n";
    h += inline_svg(discard_plot_svg(curves), "edc-") + "\n</div>\n";
  }
  h += "<h2>Pairs to look at</h2>\n<p class=\"note\">The probe's skeleton (red) over each of "
       "the record's three templates (blue) at the alignment the comparison found; black where "
       "both have a vein.</p>\n";
  h += pair_section(run, true);
  h += pair_section(run, false);
  h += "</body></html>\n";
  // The page is built wholly in memory and handed over in one call, so an exception raised while a
  // field is read leaves the file at path untouched.
  write_file_atomic(path, h);
}

}  // namespace fvtool
