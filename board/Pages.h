#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "board/BoardQuery.h"
#include "board/Language.h"
#include "board/LineFigures.h"
#include "records/RecordsReader.h"

// The board's pages, rendered on the server: each works without script, every text from the
// records escaped, every style, script and picture from the board itself.
namespace zarvel::board {

// What every page needs from its request.
struct PageContext {
    Language language = Language::Chinese;
    bool languageGiven = false;  // lang= was in the request: the page's links carry it on
    QString path;                // the page's own path, for the language switch
    QueryValues query;

    const Texts& texts() const { return textsFor(language); }
    // The lang= value for links, when the request gave one.
    std::optional<QString> lang() const;
};

// "/": the line over a period. Without figures the page says why (the records database cannot be
// reached) and its script fills the figures in once it can.
QString linePage(const PageContext& context, const Period& period, const LineFigures* figures,
                 const QString& unavailable);

// "/modules/ID": every attempt for the module, and what it holds.
QString modulePage(const PageContext& context, std::uint16_t randomId,
                   const std::vector<records::Attempt>& attempts);

// "/attempts": a page of the selection, with its filters and downloads.
QString attemptsPage(const PageContext& context, const records::AttemptPage& page,
                     qint64 pageNumber);

// A page that only says something: the records cannot be reached, the module is unknown.
QString messagePage(const PageContext& context, const QString& title, const QString& message,
                    const QString& unavailable = {});

}  // namespace zarvel::board
