#pragma once

// Whether a symbolic link made depth directories below the extraction
// directory (0: in it), pointing at target, leads to somewhere inside it.
//
// The rule is written so that it holds whatever else the tree holds: the
// target is relative and not empty; it may climb with leading ".."
// components, at most depth of them, since the directories the link lies
// in are real ones (the writer never makes anything through a link); after
// them come only names ("." components are ignored). A ".." after a name
// is refused, as it would climb out of whatever that name resolves to,
// which may itself be a link. So "libfoo.so.1", "../lib/libfoo.so" and
// "." pass; "/etc/passwd", "..", "a/../.." and "a/../b" do not.
bool linkTargetStaysInside(const char* target, int depth);
