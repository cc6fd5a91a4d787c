#pragma once
// A chart of accounts in the shipped format, small enough to read: a table
// section, two links to one template (detail accounts of at least four
// digits; the whole tree as group accounts) and a link to nothing.
#include "app/data/services/Texts.h"

namespace quvtest {

inline const quv::TStrArr kTestChart = {
    "[Bilanz-Konten]",
    "KtoNr\tKat\tArt\tBezeichnung",
    "1\t1\tA\tAktiven",
    "10000\t1\t1\tKasse",
    "[+  Einzelkonten (Erfolg)]",
    "@art_er\t3\t4\t4",
    "[Sachgruppen Erfolg]",
    "@art_er\tA\tB\t0",
    "[Verweis ins Leere]",
    "@fehlt\t1\t2\t0",
    "[@art_er]",
    "KtoNr\tKat\tArt\tBezeichnung",
    "3\t{1}\t1\tAufwand",
    "300\t{1}\t1\tBehörden",
    "3000\t{1}\t1\tLöhne Behörden, Richter und Richterinnen",
    "4\t{2}\t1\tErtrag",
    "4000\t{2}\t1\tEinkommenssteuern",
};

}  // namespace quvtest
