#pragma once
// The articulated multibody model of the player's car: rigid bodies joined by ball
// joints, hinges and bars. At every force evaluation the model solves for one Lagrange
// multiplier per constraint equation, A lambda = b with A = J M^-1 J^T assembled body
// by body, and adds the constraint forces to the bodies, which integrate with the
// midpoint method in two calls.
//
// The row order, the sparsity pattern and the solver are fixed when the model file is
// loaded; nothing is allocated while the model steps. Two car layouts have generated
// solvers (straight-line code on static storage); every other layout solves through
// the elimination plan, a sparse L D L^T without pivoting whose lists are built at load.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "App/Source/Dynamics/PModel/Vec3d.h"

namespace tarn {

class PModel {
public:
    class Body;
    struct Joint;
    struct Hinge;
    struct Bar;
    class EliminationPlan;
    class AutoMatrix;
    class AutoMatrix0;
    class AutoMatrix1;

    // Limits of the row order and of the elimination plan, whose row indices and index
    // list lengths are bytes. With at most kMaxRows rows no index list can pass
    // kMaxListEntries; the column lists count in ints.
    static constexpr int kMaxConstraints = 128;
    static constexpr int kMaxRows = 256;
    static constexpr int kMaxListEntries = 255;

    // Stabilisation of the position and velocity errors of the constraints: w0^2 and
    // 2 w0, a critically damped error. Shared by every model; the detailed car model
    // sets them for its step rate when it loads a car.
    static constexpr double kDefaultStiffnessGain = 16384.0; // s^-2, w0 = 128 s^-1
    static constexpr double kDefaultDampingGain = 256.0;     // s^-1
    static double stiffnessGain;
    static double dampingGain;
    static void ResetGains();

    // A constraint's end on one body. The world data are refreshed by the constraint's
    // Update before every assembly.
    struct JointAttachment {
        Vec3d localPoint;  // body frame
        Vec3d worldOffset; // R localPoint: the point relative to the body's position
        int firstRow = 0;
        uint8_t positive = 0; // 1 on the positive body, 0 on the negative
    };
    struct HingeAttachment {
        Vec3d localAxis; // unit; (u, w, axis) is a right-handed frame
        Vec3d localU;
        Vec3d localW;
        Vec3d worldU;
        Vec3d worldW;
        Hinge* hinge = nullptr;
        int firstRow = 0;
        uint8_t positive = 0;
    };
    struct BarAttachment {
        Vec3d localPoint;
        Vec3d worldOffset;
        int row = 0;
        uint8_t positive = 0;
        double length = 0.0; // m, the same in both attachments of a bar
        Vec3d direction;     // unit, from the negative end to the positive end
    };

    // A rigid body in world coordinates and double precision. It integrates its angular
    // momentum; the angular velocity is derived from it. Serves alone as the body of a
    // loose object, and as a member of a model with its attachments.
    class Body {
    public:
        Body();
        Body(Body&&) = default;
        Body& operator=(Body&&) = default;

        // Frees the name and the attachments; everything zero, orientations identity.
        void Reset();
        void Init(const char* name, double mass, const Vec3d& inertia);
        // The angular velocity stays; the world inverse inertia follows at the next
        // orientation change or step.
        void SetInertia(const Vec3d& inertia);
        // Euler angles x, y, z; the angular momentum stays, the angular velocity follows.
        void SetOrientation(const Vec3d& angles);
        void SetAngularVelocity(const Vec3d& w);
        void UpdateWorldInverseInertia();
        void UpdateAngularMomentum();
        void ApplyWorldInverseInertia(const Vec3d& v, Vec3d& out) const { out = worldInverseInertia.Transform(v); }

        void AddForceAtPoint(const Vec3d& point, const Vec3d& f)
        {
            force += f;
            torque += (point - position).Cross(f);
        }
        void AddForceAtOffset(const Vec3d& r, const Vec3d& f)
        {
            force += f;
            torque += r.Cross(f);
        }
        void SubtractForceAtOffset(const Vec3d& r, const Vec3d& f)
        {
            force -= f;
            torque -= r.Cross(f);
        }
        // c runs from the point of application to the centre of mass.
        void ApplyImpulse(const Vec3d& impulse, const Vec3d& c);
        // Speed of the body point along the unit normal, inverse effective mass along it
        // and, when asked, the tangential velocity of the point.
        void QueryContact(const Vec3d& point, const Vec3d& normal, double& normalSpeed,
                          double& inverseEffectiveMass, Vec3d* tangentialVelocity) const;

        // The two-call midpoint step: BeginStep saves the state and advances it with the
        // derivatives of the moment; FinishStep advances the saved state with the current
        // derivatives and returns the step fraction (below 1 when the force or torque
        // changed too much); RestoreStep returns to the saved state. The saved state stays
        // valid until the next BeginStep.
        void BeginStep(double h);
        double FinishStep(double h);
        void RestoreStep();

        // Attachments: the loader sizes the arrays, then appends. Add returns null when
        // the array is full.
        void AllocateAttachments(int joints, int hinges, int bars);
        JointAttachment* AddJointAttachment(const Vec3d& point, int firstRow, bool positive);
        HingeAttachment* AddHingeAttachment(const Vec3d& axis, int firstRow, bool positive, Hinge* hinge);
        BarAttachment* AddBarAttachment(const Vec3d& point, int row, bool positive, double length);
        int GetJointAttachmentCount() const { return jointCount_; }
        int GetHingeAttachmentCount() const { return hingeCount_; }
        int GetBarAttachmentCount() const { return barCount_; }
        JointAttachment* GetJointAttachment(int i) { return &joints_[i]; }
        HingeAttachment* GetHingeAttachment(int i) { return &hinges_[i]; }
        BarAttachment* GetBarAttachment(int i) { return &bars_[i]; }

        // The matrix rows and right-hand side this body assembles into.
        void SetAssemblyTarget(double* const* rows, double* rhs)
        {
            rows_ = rows;
            rhs_ = rhs;
        }
        // Adds this body's share of b and of J M^-1 J^T, from its accumulators and state.
        void AssembleConstraints();

        const char* GetName() const { return name.c_str(); }

        std::string name; // upper case when loaded from a file; empty for loose objects
        Vec3d position;   // m, world: the centre of mass
        Matrix33d orientation;
        Vec3d velocity;
        Vec3d angularVelocity;
        Vec3d angularMomentum;
        double mass = 0.0;
        double inverseMass = 0.0;
        Vec3d inertia; // principal moments about the body's axes
        Vec3d inverseInertia;
        Matrix33d worldInverseInertia; // R diag(inverseInertia) R^T
        Vec3d force;                   // accumulators of the current evaluation, world
        Vec3d torque;                  // about the centre of mass

    private:
        // This body's Jacobian rows, with the sign of their attachment folded in, as
        // arrays (3 per joint, 2 per hinge, 1 per bar): the row, the linear part (zero
        // for a hinge), the angular part and K times the angular part. Sized with the
        // attachments, so the assembly allocates nothing.
        struct JacobianRows {
            std::unique_ptr<double[]> values; // the ten arrays below, capacity each
            std::unique_ptr<int[]> row;
            double *lx = nullptr, *ly = nullptr, *lz = nullptr;
            double *ax = nullptr, *ay = nullptr, *az = nullptr;
            double *kx = nullptr, *ky = nullptr, *kz = nullptr;
            double* block = nullptr; // one row of the block being assembled
            void Allocate(int capacity);
            void Set(int i, int matrixRow, const Vec3d& linear, const Vec3d& angular)
            {
                row[i] = matrixRow;
                lx[i] = linear.x;
                ly[i] = linear.y;
                lz[i] = linear.z;
                ax[i] = angular.x;
                ay[i] = angular.y;
                az[i] = angular.z;
            }
        };

        void AssembleJointRhs(const Vec3d& a, const Vec3d& alpha);
        void AssembleHingeRhs(const Vec3d& alpha);
        void AssembleBarRhs(const Vec3d& a, const Vec3d& alpha);
        void AssembleBlocks();

        // The state at BeginStep. The angular velocity and world inverse inertia are kept
        // too, so that RestoreStep gives back the exact state, also after
        // SetAngularVelocity or SetInertia, whose values need not equal a recomputation.
        Vec3d savedPosition;
        Matrix33d savedOrientation;
        Vec3d savedVelocity;
        Vec3d savedAngularMomentum;
        Vec3d savedForce;
        Vec3d savedTorque;
        Vec3d savedAngularVelocity;
        Matrix33d savedWorldInverseInertia;

        double* const* rows_ = nullptr;
        double* rhs_ = nullptr;
        std::unique_ptr<JointAttachment[]> joints_;
        std::unique_ptr<HingeAttachment[]> hinges_;
        std::unique_ptr<BarAttachment[]> bars_;
        int jointCount_ = 0, jointCapacity_ = 0;
        int hingeCount_ = 0, hingeCapacity_ = 0;
        int barCount_ = 0, barCapacity_ = 0;
        JacobianRows jacobian_;
    };

    // Constraint records. Bit 0 of flags switches the constraint off: its rows become
    // identity rows and its multipliers 0.
    static constexpr int kSwitchedOff = 1;

    struct Joint {
        std::string name; // empty: no name
        Body* posBody = nullptr;
        JointAttachment* posAttachment = nullptr;
        Body* negBody = nullptr;
        JointAttachment* negAttachment = nullptr;
        Vec3d point; // world, at load
        int firstRow = 0;
        int flags = 0;
        void Update();
    };
    struct Hinge {
        std::string name;
        Body* posBody = nullptr;
        HingeAttachment* posAttachment = nullptr;
        Body* negBody = nullptr;
        HingeAttachment* negAttachment = nullptr;
        Vec3d axis; // world, at load
        int firstRow = 0;
        int flags = 0;
        // The negative side's perpendiculars follow the positive side's.
        void Update();
    };
    struct Bar {
        std::string name;
        Body* posBody = nullptr;
        BarAttachment* posAttachment = nullptr;
        Body* negBody = nullptr;
        BarAttachment* negAttachment = nullptr;
        Vec3d posPoint; // world, at load
        Vec3d negPoint;
        int firstRow = 0;
        int flags = 0;
        void Update();
        // Takes the present distance of the two ends as the bar's length.
        void MeasureLength();
    };

    // L D L^T without pivoting in the fixed row order, as precomputed multiply-subtract
    // lists: L D in the lower triangle, the unit L^T in the upper triangle.
    class EliminationPlan {
    public:
        struct Entry {
            uint8_t row = 0;
            uint8_t count = 0;  // indices in the index pool
            uint32_t first = 0; // first of them
        };
        struct List {
            int count = 0; // entries in the entry pool
            int first = 0;
        };

        // Builds the lists for the pattern (nonzero entries of the n x n matrix). False,
        // with nothing built, when n is outside 1..kMaxRows or an index list would
        // exceed kMaxListEntries.
        bool Build(const double* const* pattern, int n);
        void Free();
        // Factorises A in place and solves for b; b then holds lambda.
        void Solve(double* const* a, double* b) const;

        int GetRowCount() const { return n_; }
        // Column m's entries (c, m), c >= m in increasing c, the diagonal first; each with
        // the e < m for which (c, e) and (m, e) are both present.
        const List& GetColumn(int m) const { return columns_[m]; }
        // One entry per row c with the e < c for which (c, e) is present.
        const List& GetRhsList() const { return columns_[n_]; }
        // Row i's present m > i.
        const Entry& GetBackList(int i) const { return back_[i]; }
        const Entry& GetEntry(int i) const { return entries_[i]; }
        const uint8_t* GetIndices(const Entry& entry) const { return indices_.data() + entry.first; }

    private:
        int n_ = 0;
        std::vector<List> columns_; // n + 1: the last is the right-hand side's
        std::vector<Entry> back_;   // one per row
        std::vector<Entry> entries_;
        std::vector<uint8_t> indices_;
    };

    // A solver generated for one sparsity pattern: straight-line code on static storage.
    // One instance per layout exists for the whole run; see Find.
    class AutoMatrix {
    public:
        virtual double* Rhs() = 0;
        virtual double* Storage() = 0;
        virtual double* const* Rows() = 0;
        virtual bool Supports(int n) const = 0;
        virtual bool Matches(const double* const* rows, int n) const = 0;
        virtual void Solve() = 0;
        virtual void SwitchOff(int row) = 0;
        virtual void Clear() = 0;

        // The solver at index (0, 1, ...), null past the last.
        static AutoMatrix* Find(int index);

        // The strict upper triangle of a pattern, scanned row by row, as the lengths of
        // alternating runs of present and absent entries, starting with present. The entry
        // that ends a run belongs to the next run but is not counted in it.
        static void EncodeRunList(const double* const* rows, int n, std::vector<int>& runs);
        static bool MatchRunList(const double* const* rows, int n, const int* runs, int count);

    protected:
        AutoMatrix() = default;
        ~AutoMatrix() = default;
    };

    PModel() = default;
    ~PModel();
    PModel(const PModel&) = delete;
    PModel& operator=(const PModel&) = delete;

    void Clear();
    // Reads a model file; 0 when the model is ready to step, -1 with the message in
    // "pmodel_error.txt" in the user's log folder.
    int Load(const char* fileName);
    Body* FindBody(const char* name) const;
    Bar* FindBar(const char* name) const;

    void ClearForces();
    void UpdateAttachments();
    // Assembles A and b from the bodies' state and accumulators and solves; lambda is
    // left in the right-hand side.
    void SolveConstraints();
    void ApplyConstraintForces();
    void BeginStep(double h);
    void RestoreStep();
    // The smallest step fraction of the bodies (1 when none is below 1).
    double FinishStep(double h);
    // Moves the whole model rigidly so that body gets the position and Euler angles.
    void Place(Body* body, const Vec3d& position, const Vec3d& angles);

    // Orders the constraints so that those sharing a body lie close, gives each its first
    // row and returns the row count.
    int OrderConstraints();
    // Zeroes the n x n matrix and marks 1 where two rows share a body.
    void MarkPattern(double* const* rows) const;

    int GetBodyCount() const { return bodyCount_; }
    Body* GetBody(int i) const { return &bodies_[i]; }
    int GetJointCount() const { return jointCount_; }
    Joint* GetJoint(int i) const { return &joints_[i]; }
    int GetHingeCount() const { return hingeCount_; }
    Hinge* GetHinge(int i) const { return &hinges_[i]; }
    int GetBarCount() const { return barCount_; }
    Bar* GetBar(int i) const { return &bars_[i]; }
    int GetRowCount() const { return rowCount_; }
    double* const* GetRows() const { return rows_; }
    double* GetRhs() const { return rhs_; }
    AutoMatrix* GetAutoMatrix() const { return autoMatrix_; }
    const EliminationPlan& GetEliminationPlan() const { return plan_; }

private:
    class Loader; // reads the model file (Loader.cpp)

    // The steps after the reading pass: attachments, order, pattern and solver. Returns
    // 0, or -1 with the message in error.
    int Finish(std::string& error);

    int bodyCount_ = 0;
    std::unique_ptr<Body[]> bodies_;
    int jointCount_ = 0;
    std::unique_ptr<Joint[]> joints_;
    int hingeCount_ = 0;
    std::unique_ptr<Hinge[]> hinges_;
    int barCount_ = 0;
    std::unique_ptr<Bar[]> bars_;
    int rowCount_ = 0;
    std::unique_ptr<double[]> matrix_;     // dense n x n, when no generated solver is used
    std::unique_ptr<double*[]> ownRows_;   // its row table
    std::unique_ptr<double[]> ownRhs_;
    double* const* rows_ = nullptr;        // the row table in use (own or the solver's)
    double* rhs_ = nullptr;
    AutoMatrix* autoMatrix_ = nullptr;
    EliminationPlan plan_;
};

} // namespace tarn
