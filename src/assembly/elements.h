// Element rendering: tags, indentation and void tags.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assembly/pagecontext.h"

namespace vantrel {

// One tag a name can be rendered with. An empty tag renders no tags at all.
struct tagcandidate {
  std::string_view tag;
  const attrlist* attrs;
};

// The first tag candidate of a name: its first el record (firstel, which the
// caller has looked up; nullptr when there is none), else "body" for "~" and
// "head" for "!", else the part before the first "_", else (only during the
// magic-insert pass) the empty tag. Nothing when no tag is found.
std::optional<tagcandidate> getel(const pagecontext& page, std::string_view name,
                                  const elrec* firstel);

// The start step: one indentation step more, then the start tag of the name's
// first candidate appended to out. Nothing when no tag is found (the step
// stays); otherwise the candidate, which the end step closes.
std::optional<tagcandidate> startelem(pagecontext& page, std::string_view name,
                                      const elrec* firstel, std::string& out);

// Appends the start tag for this tag; nothing for an empty tag.
void startelem(pagecontext& page, std::string_view name, std::string_view tag,
               const attrlist& attrs, std::string& out);

// The end step of a name, given the candidate its start step used (the name's
// first): for a non-empty tag one indentation step less and, unless the tag is
// void, the end tag followed by a line feed and the pad.
void endelem(pagecontext& page, const tagcandidate& candidate, std::string& out);

void incrindent(pagecontext& page);
void decrindent(pagecontext& page);

// The tag as written into the page: "!" is head, "~" is body.
std::string_view correcttag(std::string_view tag);

}  // namespace vantrel
