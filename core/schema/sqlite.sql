-- Embedded database of automat (SQLite). Texts compare as on the
-- site's SQL Server (French_CI_AS: case ignored, accents kept); dates are 'YYYY-MM-DD HH:MM:SS' texts.
PRAGMA foreign_keys = ON;

CREATE TABLE InfoSociete (
    NoSociete INTEGER PRIMARY KEY AUTOINCREMENT,
    Nom TEXT COLLATE French_CI_AS,
    Adresse TEXT COLLATE French_CI_AS,
    CodePostal TEXT COLLATE French_CI_AS,
    Ville TEXT COLLATE French_CI_AS,
    Tel TEXT COLLATE French_CI_AS,
    Fax TEXT COLLATE French_CI_AS,
    MotPasse TEXT,
    AdEmail TEXT COLLATE French_CI_AS
);

CREATE TABLE Familles (
    NoFamille INTEGER PRIMARY KEY AUTOINCREMENT,
    NomFamille TEXT COLLATE French_CI_AS,
    Libele TEXT COLLATE French_CI_AS,
    Fonction TEXT COLLATE French_CI_AS
);

CREATE TABLE Tailles (
    NoTaille INTEGER PRIMARY KEY AUTOINCREMENT,
    Taille TEXT COLLATE French_CI_AS,
    NoFamille INTEGER REFERENCES Familles (NoFamille),
    Ordre INTEGER,
    UNIQUE (NoFamille, Taille)
);
CREATE INDEX TaillesFamille ON Tailles (NoFamille, Ordre);

CREATE TABLE Fournisseur (
    Nauto INTEGER PRIMARY KEY AUTOINCREMENT,
    No INTEGER,
    CodeFournisseur TEXT COLLATE French_CI_AS,
    Societe TEXT COLLATE French_CI_AS,
    Adresse TEXT COLLATE French_CI_AS,
    CodePostal TEXT COLLATE French_CI_AS,
    Ville TEXT COLLATE French_CI_AS,
    NomContact TEXT COLLATE French_CI_AS,
    Tel TEXT COLLATE French_CI_AS,
    Fax TEXT COLLATE French_CI_AS,
    Email TEXT COLLATE French_CI_AS
);

CREATE TABLE ArticleEnStock (
    No INTEGER PRIMARY KEY AUTOINCREMENT,
    Reference INTEGER NOT NULL UNIQUE,
    CodeArticle INTEGER UNIQUE,
    CodeBar TEXT COLLATE French_CI_AS UNIQUE,
    RefFournisseur TEXT COLLATE French_CI_AS,
    Designation TEXT COLLATE French_CI_AS,
    DesignationEN TEXT COLLATE French_CI_AS,
    Famille INTEGER REFERENCES Familles (NoFamille),
    Taille INTEGER REFERENCES Tailles (NoTaille),
    Prix NUMERIC,
    PrixAchatUnit NUMERIC,
    PrixAchatGlobal NUMERIC,
    QteParPaket INTEGER,
    QteEnStock INTEGER,
    StockAlert INTEGER,
    DelaiLivraison INTEGER,
    DateCreation DATETIME,
    DateDernierMouvement DATETIME,
    Image TEXT COLLATE French_CI_AS,
    NoFournisseur INTEGER REFERENCES Fournisseur (Nauto),
    Marque TEXT COLLATE French_CI_AS,
    Norme TEXT COLLATE French_CI_AS,
    Descriptif TEXT COLLATE French_CI_AS,
    FicheTech TEXT COLLATE French_CI_AS
);
CREATE INDEX ArticleFamille ON ArticleEnStock (Famille);
CREATE INDEX ArticleTaille ON ArticleEnStock (Taille);
CREATE INDEX ArticleFournisseur ON ArticleEnStock (NoFournisseur);

CREATE TABLE CodeArticle (
    CodeArticle INTEGER PRIMARY KEY CHECK (CodeArticle BETWEEN 1 AND 2000),
    Reference INTEGER
);

CREATE TABLE MouvementStock (
    No INTEGER PRIMARY KEY AUTOINCREMENT,
    DateEntree DATETIME,
    RefProduit INTEGER,
    RefFournisseur TEXT COLLATE French_CI_AS,
    Designation TEXT COLLATE French_CI_AS,
    Qte INTEGER,
    NomFournisseur TEXT COLLATE French_CI_AS,
    Commentaire TEXT COLLATE French_CI_AS CHECK (length(Commentaire) <= 50)
);

-- Orders sent to suppliers, and their lines; what is ordered and not yet received counts
-- as coming in the order proposal.
CREATE TABLE CommandeFournisseur (
    NoCommande INTEGER PRIMARY KEY AUTOINCREMENT,
    NoFournisseur INTEGER REFERENCES Fournisseur (Nauto),
    DateCommande DATETIME NOT NULL,
    DatePrevue DATETIME,
    Etat TEXT COLLATE French_CI_AS NOT NULL DEFAULT 'en cours'
        CHECK (Etat IN ('en cours', 'partiellement reçue', 'reçue', 'annulée')),
    Commentaire TEXT COLLATE French_CI_AS
);
CREATE INDEX CommandeFournisseurEtat ON CommandeFournisseur (Etat, DateCommande);

CREATE TABLE DetailCommandeFournisseur (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NoCommande INTEGER NOT NULL REFERENCES CommandeFournisseur (NoCommande),
    Reference INTEGER NOT NULL,
    Paquets INTEGER,
    Unites INTEGER NOT NULL CHECK (Unites >= 0),
    PrixAchatUnit NUMERIC,
    UnitesRecues INTEGER NOT NULL DEFAULT 0 CHECK (UnitesRecues >= 0),
    UNIQUE (NoCommande, Reference)
);
CREATE INDEX DetailCommandeFournisseurArticle ON DetailCommandeFournisseur (Reference);

CREATE TABLE Machines (
    NoMachine INTEGER PRIMARY KEY,
    Type INTEGER,
    Chargement TEXT COLLATE French_CI_AS,
    NbEmplacement INTEGER,
    NbPorte INTEGER,
    Location TEXT COLLATE French_CI_AS,
    Service TEXT COLLATE French_CI_AS
);

CREATE TABLE ConfigMachines (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NoMachine INTEGER NOT NULL REFERENCES Machines (NoMachine),
    Etage INTEGER NOT NULL,
    ReferenceArticle INTEGER REFERENCES ArticleEnStock (Reference),
    CodeArticle INTEGER,
    Designation TEXT COLLATE French_CI_AS,
    UNIQUE (NoMachine, Etage)
);
CREATE INDEX ConfigMachinesArticle ON ConfigMachines (ReferenceArticle);

-- Which sales are a machine's: the IdentMachine its sales files give, one per machine.
CREATE TABLE MachineIdent (
    NoMachine INTEGER PRIMARY KEY REFERENCES Machines (NoMachine) ON DELETE CASCADE,
    IdentMachine TEXT COLLATE French_CI_AS NOT NULL UNIQUE CHECK (length(IdentMachine) <= 50)
);

CREATE TABLE EmplacementsMachine1 (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NoEmpl INTEGER NOT NULL,
    NoMachine INTEGER NOT NULL REFERENCES Machines (NoMachine),
    Etage INTEGER,
    Colonne INTEGER,
    Reference INTEGER,
    UNIQUE (NoMachine, NoEmpl)
);

CREATE TABLE TRemplissageMachine (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    Etage INTEGER,
    Reference INTEGER,
    CodeArticle INTEGER,
    NbUnite INTEGER,
    Aremplir INTEGER,
    NumMach INTEGER,
    Libelle TEXT COLLATE French_CI_AS
);

-- The columns of the procedures RemplissageMachine and PresentationArticle, plus Picture.
CREATE TABLE ARemplissageMachine (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NumMach INTEGER,
    Etage INTEGER,
    Reference INTEGER,
    CodeArticle TEXT,
    NbUnite INTEGER,
    Aremplir INTEGER,
    AApporter INTEGER,
    Libelle TEXT COLLATE French_CI_AS,
    Designation TEXT COLLATE French_CI_AS,
    DesignationEN TEXT COLLATE French_CI_AS,
    RefFournisseur TEXT COLLATE French_CI_AS,
    CodeBar TEXT COLLATE French_CI_AS,
    Prix NUMERIC,
    Image TEXT COLLATE French_CI_AS,
    NomFamille TEXT COLLATE French_CI_AS,
    Taille TEXT COLLATE French_CI_AS,
    Location TEXT COLLATE French_CI_AS,
    Chargement TEXT COLLATE French_CI_AS,
    Picture BLOB
);

CREATE TABLE Ventes (
    No INTEGER PRIMARY KEY AUTOINCREMENT,
    NumVente INTEGER,
    LaDate DATETIME,
    TypeMouvement INTEGER,
    IdentMachine TEXT COLLATE French_CI_AS CHECK (length(IdentMachine) <= 50),
    Utilisateur TEXT COLLATE French_CI_AS,
    Nom TEXT COLLATE French_CI_AS,
    Prenom TEXT COLLATE French_CI_AS,
    Total NUMERIC,
    NoCBClient TEXT COLLATE French_CI_AS CHECK (length(NoCBClient) <= 20),
    NoRemiseTelecollecte NUMERIC,
    DateTelecollecte DATETIME,
    Ticket TEXT
);
CREATE INDEX VentesNumVente ON Ventes (NumVente);
CREATE INDEX VentesLaDate ON Ventes (LaDate);
CREATE INDEX VentesUtilisateur ON Ventes (Utilisateur);
-- The sales journal's sorts by card number and by name.
CREATE INDEX VentesNoCBClient ON Ventes (NoCBClient);
CREATE INDEX VentesNom ON Ventes (Nom);
-- A row added without a sale number (the counter) gets a new one; rows of the sales
-- files keep theirs.
CREATE TRIGGER VentesNumVenteAuto AFTER INSERT ON Ventes WHEN NEW.NumVente IS NULL
BEGIN
    UPDATE Ventes SET NumVente = (SELECT COALESCE(MAX(NumVente), 0) + 1 FROM Ventes)
    WHERE No = NEW.No;
END;

CREATE TABLE DetailVente (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    nove INTEGER,
    NoVente INTEGER,
    NumVente INTEGER,
    Reference INTEGER,
    RefProduit REAL,
    RefFournisseur TEXT COLLATE French_CI_AS,
    CodeArticle INTEGER,
    Designation TEXT COLLATE French_CI_AS CHECK (length(Designation) <= 250),
    Quantite INTEGER,
    Montant NUMERIC,
    EcoTaxe NUMERIC,
    TVA REAL,
    PrixAchatUnit NUMERIC,
    Marque TEXT COLLATE French_CI_AS,
    NoIMEI TEXT COLLATE French_CI_AS CHECK (length(NoIMEI) <= 50),
    NoSIM TEXT COLLATE French_CI_AS CHECK (length(NoSIM) <= 50),
    EAN13recharge TEXT COLLATE French_CI_AS CHECK (length(EAN13recharge) <= 50),
    NoSerieRecharge TEXT COLLATE French_CI_AS CHECK (length(NoSerieRecharge) <= 50),
    NoCommande TEXT COLLATE French_CI_AS CHECK (length(NoCommande) <= 100),
    NoFamille INTEGER,
    NomFamille TEXT COLLATE French_CI_AS,
    Taille TEXT COLLATE French_CI_AS,
    NoSite INTEGER,
    NomSite TEXT COLLATE French_CI_AS,
    NoService INTEGER,
    NomService TEXT COLLATE French_CI_AS,
    Profile INTEGER,
    CodeFournisseur TEXT COLLATE French_CI_AS,
    Societe TEXT COLLATE French_CI_AS
);
CREATE INDEX DetailVenteNumVente ON DetailVente (NumVente);
CREATE INDEX DetailVenteNove ON DetailVente (nove);
CREATE INDEX DetailVenteNoVente ON DetailVente (NoVente);
CREATE INDEX DetailVenteReference ON DetailVente (Reference);
-- The older lines without nove pair by NumVente: found without reading the others.
CREATE INDEX DetailVenteSansNove ON DetailVente (NumVente) WHERE nove IS NULL;

CREATE TABLE FichierTransfer (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NomFichier TEXT COLLATE French_CI_AS NOT NULL UNIQUE
);

-- Which machines' sales each integrated file held (their IdentMachine), recorded with it.
CREATE TABLE FichierMachine (
    NomFichier TEXT COLLATE French_CI_AS NOT NULL
        REFERENCES FichierTransfer (NomFichier) ON DELETE CASCADE,
    IdentMachine TEXT COLLATE French_CI_AS NOT NULL CHECK (length(IdentMachine) <= 50),
    PRIMARY KEY (NomFichier, IdentMachine)
);
CREATE INDEX FichierMachineIdent ON FichierMachine (IdentMachine);

CREATE TABLE Sites (
    NoSite INTEGER PRIMARY KEY AUTOINCREMENT,
    NomSite TEXT COLLATE French_CI_AS UNIQUE,
    Adresse TEXT COLLATE French_CI_AS,
    Info TEXT COLLATE French_CI_AS
);

CREATE TABLE Services (
    NoService INTEGER PRIMARY KEY AUTOINCREMENT,
    NomService TEXT COLLATE French_CI_AS,
    Site INTEGER REFERENCES Sites (NoSite),
    Info TEXT COLLATE French_CI_AS,
    UNIQUE (Site, NomService)
);

CREATE TABLE ProfileQuota (
    NoQuota INTEGER PRIMARY KEY AUTOINCREMENT,
    Profile TEXT COLLATE French_CI_AS UNIQUE CHECK (length(Profile) <= 150)
);

CREATE TABLE Quota (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NoQota INTEGER REFERENCES ProfileQuota (NoQuota),
    RefArticle INTEGER REFERENCES ArticleEnStock (Reference),
    QtePermise INTEGER,
    Periodicite INTEGER CHECK (Periodicite BETWEEN -999 AND 999)
);
CREATE INDEX QuotaProfil ON Quota (NoQota);
CREATE INDEX QuotaArticle ON Quota (RefArticle);

CREATE TABLE Utilisateurs (
    NoBadge TEXT COLLATE French_CI_AS PRIMARY KEY NOT NULL,
    NoUtilisateur TEXT,
    Nom TEXT COLLATE French_CI_AS,
    Prenom TEXT COLLATE French_CI_AS,
    MatriculeSalarie TEXT COLLATE French_CI_AS,
    Site INTEGER REFERENCES Sites (NoSite),
    Service INTEGER REFERENCES Services (NoService),
    Quota INTEGER REFERENCES ProfileQuota (NoQuota),
    TailleChaussure INTEGER REFERENCES Tailles (NoTaille),
    TailleMain INTEGER REFERENCES Tailles (NoTaille),
    MachineAutorise TEXT
);
CREATE INDEX UtilisateursSite ON Utilisateurs (Site);
CREATE INDEX UtilisateursService ON Utilisateurs (Service);
CREATE INDEX UtilisateursQuota ON Utilisateurs (Quota);
CREATE INDEX UtilisateursChaussure ON Utilisateurs (TailleChaussure);
CREATE INDEX UtilisateursMain ON Utilisateurs (TailleMain);

-- An employee whose sales are recorded stays: his consumption history names him.
CREATE TRIGGER UtilisateursVentesRestrict BEFORE DELETE ON Utilisateurs
WHEN EXISTS (SELECT 1 FROM Ventes WHERE Utilisateur = OLD.NoBadge)
BEGIN
    SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed: Ventes.Utilisateur');
END;
-- A badge number changed under recorded sales would orphan them.
CREATE TRIGGER UtilisateursBadgeRestrict BEFORE UPDATE OF NoBadge ON Utilisateurs
WHEN OLD.NoBadge <> NEW.NoBadge AND EXISTS (SELECT 1 FROM Ventes WHERE Utilisateur = OLD.NoBadge)
BEGIN
    SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed: Ventes.Utilisateur');
END;
-- An article still placed in a machine slot stays.
CREATE TRIGGER ArticleEmplacementRestrict BEFORE DELETE ON ArticleEnStock
WHEN EXISTS (SELECT 1 FROM EmplacementsMachine1 WHERE Reference = OLD.Reference)
BEGIN
    SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed: EmplacementsMachine1.Reference');
END;

CREATE TABLE DotationEnCours (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    NoSite INTEGER,
    NomSite TEXT COLLATE French_CI_AS,
    NoService INTEGER,
    NomService TEXT COLLATE French_CI_AS,
    NoQuota INTEGER,
    Profile TEXT COLLATE French_CI_AS
);

CREATE TABLE BadgeMaintenance (
    NoBadge TEXT COLLATE French_CI_AS PRIMARY KEY NOT NULL
);

-- Work table of the period reports, in the order of its columns; refilled by EtatCA.
CREATE TABLE CA (
    NomMois TEXT,
    TypeMouvement INTEGER,
    LaDate DATETIME,
    Utilisateur TEXT COLLATE French_CI_AS,
    Nom TEXT COLLATE French_CI_AS,
    Prenom TEXT COLLATE French_CI_AS,
    Reference INTEGER,
    Designation TEXT COLLATE French_CI_AS,
    Quantite INTEGER,
    NomFamille TEXT COLLATE French_CI_AS,
    NomSite TEXT COLLATE French_CI_AS,
    NomService TEXT COLLATE French_CI_AS,
    Profile TEXT COLLATE French_CI_AS,
    CodeFournisseur TEXT COLLATE French_CI_AS,
    Societe TEXT COLLATE French_CI_AS,
    PrixAchatUnit NUMERIC,
    Taille TEXT COLLATE French_CI_AS,
    RefFournisseur TEXT COLLATE French_CI_AS
);

CREATE TABLE InfoEtat (
    NoLigne INTEGER PRIMARY KEY AUTOINCREMENT,
    Titre TEXT,
    Periode TEXT
);

-- ValeurStock: a line's amount, rounded once to the cent in integers, as on the servers.
CREATE VIEW StockGlobal AS
SELECT A.Reference, A.RefFournisseur, A.Designation, T.Taille, A.CodeArticle, F.NomFamille,
       A.PrixAchatUnit,
       ((CAST(ROUND(A.PrixAchatUnit * 10000, 0) AS INTEGER) *
         (COALESCE(A.QteEnStock, 0) + COALESCE(M.QteEnMachine, 0)) +
         CASE WHEN A.PrixAchatUnit * (COALESCE(A.QteEnStock, 0) + COALESCE(M.QteEnMachine, 0)) < 0
              THEN -50 ELSE 50 END) / 100) / 100.0 AS ValeurStock,
       A.QteEnStock, COALESCE(M.QteEnMachine, 0) AS QteEnMachine,
       COALESCE(A.QteEnStock, 0) + COALESCE(M.QteEnMachine, 0) AS QteGlobal,
       A.StockAlert, Fo.Societe, Fo.Adresse, Fo.CodePostal, Fo.Ville, Fo.Tel, Fo.Fax,
       Fo.NomContact, Fo.CodeFournisseur, A.CodeBar, A.QteParPaket, A.DelaiLivraison,
       T.Ordre AS OrdreTaille
FROM ArticleEnStock A
LEFT JOIN Familles F ON F.NoFamille = A.Famille
LEFT JOIN Tailles T ON T.NoTaille = A.Taille
LEFT JOIN Fournisseur Fo ON Fo.No = A.NoFournisseur
LEFT JOIN (SELECT Reference, COUNT(*) AS QteEnMachine FROM EmplacementsMachine1
           WHERE Reference IS NOT NULL GROUP BY Reference) M ON M.Reference = A.Reference;

CREATE VIEW Stock AS
SELECT A.Reference, A.RefFournisseur, A.Designation, A.Norme, A.Descriptif, A.FicheTech,
       A.QteEnStock, A.Image, A.PrixAchatUnit, F.NomFamille, Fo.CodeFournisseur, Fo.Societe,
       T.Taille, A.CodeArticle, A.Famille
FROM ArticleEnStock A
LEFT JOIN Familles F ON F.NoFamille = A.Famille
LEFT JOIN Tailles T ON T.NoTaille = A.Taille
LEFT JOIN Fournisseur Fo ON Fo.No = A.NoFournisseur;

CREATE VIEW GrUtilisateur AS
SELECT U.NoBadge, U.NoUtilisateur, U.Nom, U.Prenom, U.MatriculeSalarie, U.Site, U.Service,
       U.Quota, U.TailleChaussure, U.TailleMain, U.MachineAutorise,
       S.NoSite, S.NomSite, Se.NoService, Se.NomService, P.Profile,
       TC.Taille AS TailleCh, TM.Taille AS TailleM, TM.Ordre AS OrdreM, TC.Ordre AS OrdreCh
FROM Utilisateurs U
LEFT JOIN Sites S ON S.NoSite = U.Site
LEFT JOIN Services Se ON Se.NoService = U.Service
LEFT JOIN ProfileQuota P ON P.NoQuota = U.Quota
LEFT JOIN Tailles TC ON TC.NoTaille = U.TailleChaussure
LEFT JOIN Tailles TM ON TM.NoTaille = U.TailleMain;

-- The employee view takes additions and changes of the employee's own columns.
CREATE TRIGGER GrUtilisateurInsert INSTEAD OF INSERT ON GrUtilisateur
BEGIN
    INSERT INTO Utilisateurs (NoBadge, NoUtilisateur, Nom, Prenom, MatriculeSalarie, Site,
                              Service, Quota, TailleChaussure, TailleMain, MachineAutorise)
    VALUES (NEW.NoBadge, NEW.NoUtilisateur, NEW.Nom, NEW.Prenom, NEW.MatriculeSalarie, NEW.Site,
            NEW.Service, NEW.Quota, NEW.TailleChaussure, NEW.TailleMain, NEW.MachineAutorise);
END;

CREATE TRIGGER GrUtilisateurUpdate INSTEAD OF UPDATE ON GrUtilisateur
BEGIN
    UPDATE Utilisateurs SET NoBadge = NEW.NoBadge, NoUtilisateur = NEW.NoUtilisateur,
        Nom = NEW.Nom, Prenom = NEW.Prenom, MatriculeSalarie = NEW.MatriculeSalarie,
        Site = NEW.Site, Service = NEW.Service, Quota = NEW.Quota,
        TailleChaussure = NEW.TailleChaussure, TailleMain = NEW.TailleMain,
        MachineAutorise = NEW.MachineAutorise
    WHERE NoBadge = OLD.NoBadge;
END;

CREATE TRIGGER GrUtilisateurDelete INSTEAD OF DELETE ON GrUtilisateur
BEGIN
    DELETE FROM Utilisateurs WHERE NoBadge = OLD.NoBadge;
END;
