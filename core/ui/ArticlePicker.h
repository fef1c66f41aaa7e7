#pragma once

#include <QString>

// An article of the catalogue as a window that asks for one receives it.
struct ArticleChoice {
    // False when the user closed the picker without choosing.
    bool accepted = false;
    int code = 0;
    int reference = 0;
    QString designation;
    QString refFournisseur;
};

// The article window in its selection mode, for the windows of other modules (the
// machine layouts, the quota profiles, the employees) without linking it.
class ArticlePicker
{
public:
    enum class For { Machine, Profile };
    virtual ~ArticlePicker() = default;
    // Shows the catalogue modally for the caller's use (a machine refuses an article
    // without code) and answers what was picked.
    virtual ArticleChoice choose(For caller) = 0;
    // The picker's window back to its own use once the caller closes.
    virtual void release() = 0;
};
