#pragma once

class LogBase;
class ParseEngine;
class TreeNode;

// The forgiving single-pass XML parser. It never rejects a document: it
// keeps every element it can recognise and logs only an unclosed comment,
// a broken closing tag and an unbalanced DOCTYPE. The result is the root
// element, carrying the document's declaration, stylesheet instructions,
// DOCTYPE and processing-instruction texts; null when the text held no
// element. The caller owns the result (deleteDocument or delete).
TreeNode* parseXml(ParseEngine& engine, LogBase* log);

// parseXml over a copy of text; no character conversion.
TreeNode* parseXmlString(const char* text, LogBase* log);

// Reads the attributes of an XML declaration or an xml-stylesheet
// instruction up to and including its '>'.
void parseDeclarationAttributes(ParseEngine& engine, TreeNode* node, LogBase* log);
