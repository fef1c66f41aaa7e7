#pragma once

#include <QString>
#include <memory>

class Database;
class Recordset;
class Ui;
struct AppSettings;

// The sizes of "Tailles disponibles" without their widgets: the families, the ordered
// sizes of the current family, adding, renaming, deleting and moving a size.
class SizeCatalogue
{
public:
    SizeCatalogue(Database& db, Ui& ui, const AppSettings& settings);
    ~SizeCatalogue();

    Recordset& families() { return *m_families; }
    // Replaced by each ChargerTailles: a grid showing it binds to the new one.
    Recordset& sizes() { return *m_sizes; }

    // The sizes of the current family, "order by Ordre".
    void ChargerTailles();
    // The family has a size of this text (another than `except`), ignoring case and
    // surrounding blanks.
    bool TailleExiste(const QString& taille, qint64 except = 0);
    // Each returns the text the size field shows afterwards. A size the family already has,
    // "T.U." or a size in use is a Refusal; other failures throw.
    QString AjouterTaille(const QString& texte);
    QString ModifierTaille(const QString& texte);
    void SupprimerTaille();
    // +1 swaps with the next size (the last with the first), -1 with the previous one;
    // the moved size stays current.
    void DeplacerTaille(int direction);

    // The current size's name, empty when there is none.
    QString tailleCourante() const;
    // "utilisée par 2 articles et 1 salarié", or the empty text.
    QString Utilisation(qint64 noTaille);

    // A key typed in the size field: the character that enters, or none.
    static QString sizeKey(QChar typed, const QString& decimalSeparator);
    // A pasted text under the same rule, character by character.
    static QString sizeText(const QString& typed, const QString& decimalSeparator);

private:
    qint64 currentFamily() const;
    qint64 currentSize() const;
    void reloadSizes(qint64 noTaille, int fallbackRow);
    [[noreturn]] static void refused(const QString& text);

    Database& m_db;
    Ui& m_ui;
    std::unique_ptr<Recordset> m_families;
    std::unique_ptr<Recordset> m_sizes;
};
