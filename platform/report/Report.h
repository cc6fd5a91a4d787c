#pragma once
// The report component: a template, the sources it reads and the band
// engine that lays its pages out into a TPreparedReport.
//
// Layout rules:
//   1. Every object's value is taken once, when its band is laid out; a band
//      that does not fit is moved to the next page with the values it has.
//   2. Whether a band fits is decided from its laid-out height, the page
//      footer's height and the heights of the carry-forward footers of the
//      data bands being walked; the next row is never looked at early.
//   3. Each data band's source is walked once per preparation (and per
//      master row for a detail band) by the contract of Source.h.
//   4. A page break inside data bands prints their carry-forward footers,
//      finishes the page with its footer, and starts the next page with the
//      page header, the column header, the groups' repeated headers (as they
//      were laid out) and the carry-forward headers.
//   5. A band taller than the free page is placed at the top of a page and
//      runs over its bottom rather than breaking without end.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/report/Pages.h"
#include "platform/report/Source.h"
#include "platform/report/Template.h"

namespace plat::report {

class TReport {
public:
  TReport();
  ~TReport();
  TReport(const TReport&) = delete;
  TReport& operator=(const TReport&) = delete;

  // A failed load raises EReportError and keeps the template loaded before.
  void LoadFromText(std::string_view Xml);
  void LoadFromFile(const std::string& FileName);
  bool Loaded() const { return FTemplate != nullptr; }
  const TTemplate& Template() const;

  void SetSources(const TSourceList* Sources) { FSources = Sources; }
  // The moment [Date] and [Time] show; the system clock when not set.
  std::function<double()> Clock;

  // Lays the pages out afresh; on failure the previous pages are dropped.
  void Prepare();
  const TPreparedReport& Prepared() const { return FPrepared; }

private:
  class TEngine;
  std::unique_ptr<TTemplate> FTemplate;
  const TSourceList* FSources = nullptr;
  TPreparedReport FPrepared;
};

}  // namespace plat::report
