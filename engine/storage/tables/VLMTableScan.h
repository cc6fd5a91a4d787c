#pragma once
// Table scans: how a cursor walks, searches and counts a restricted view
// (filters, ranges, DISTINCT), and Locate, FindKey and the visible-record
// counts built on them. The table's navigation operations are defined in
// VLMTableScan.cpp over three parts:
// - VLMScanPlanner.h: the cursor's conditions become scan conditions,
//   merged and costed, and one drives the scan;
// - VLMScanRunner.h: the chosen strategy runs and checks every record;
// - VLMRecordBitmap.h: the visible records, kept so that counts and later
//   steps need no scan.
#include "engine/storage/tables/VLMRecordBitmap.h"
#include "engine/storage/tables/VLMScanPlanner.h"
#include "engine/storage/tables/VLMScanRunner.h"
