"""World vertices of a COLLADA file's meshes at given times, from the file's own nodes and animations.

A reader of our own: Blender's COLLADA importer places objects parented to bones wrongly even in files
Blender wrote itself, so it cannot judge ours. Covers what the program writes: node matrices or
translate, rotate and scale elements, animations of a whole matrix or of one member ("translate.X",
"rotateY.ANGLE"), plain and skinned geometry, in the file's unit.
"""

import xml.etree.ElementTree as ElementTree

import numpy

NS = "{http://www.collada.org/2005/11/COLLADASchema}"


def numbers(element):
    return numpy.array((element.text or "").split(), dtype=numpy.float64)


# The member a channel target names after its element's sid: "translate.X", "rotateY.ANGLE".
MEMBERS = {"X": 0, "Y": 1, "Z": 2, "ANGLE": 3}


def transform_matrix(tag, values):
    """The 4x4 matrix of one node transform element."""
    matrix = numpy.identity(4)
    if tag == "matrix":
        return values.reshape(4, 4)
    if tag == "translate":
        matrix[:3, 3] = values
    elif tag == "scale":
        matrix[:3, :3] = numpy.diag(values)
    elif tag == "rotate":
        axis = values[:3] / numpy.linalg.norm(values[:3])
        angle = numpy.radians(values[3])
        cross = numpy.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
        matrix[:3, :3] = numpy.identity(3) + numpy.sin(angle) * cross + (1 - numpy.cos(angle)) * cross @ cross
    else:
        raise ValueError("an unknown node transform: " + tag)
    return matrix


class ColladaScene:
    def __init__(self, path):
        self.root = ElementTree.parse(path).getroot()
        self.by_id = dict((e.get("id"), e) for e in self.root.iter() if e.get("id"))
        self.parents = dict((child, parent) for parent in self.root.iter() for child in parent)
        unit = self.root.find(NS + "asset/" + NS + "unit")
        self.meter = float(unit.get("meter", "1")) if unit is not None else 1.0
        self.tracks = {}  # (node id, sid): [(member index or None for all, times, values (frames, n))]
        for channel in self.root.iter(NS + "channel"):
            node_id, _, path = channel.get("target", "").partition("/")
            sid, _, member = path.partition(".")
            if member and member not in MEMBERS:
                raise ValueError("unexpected animation target: " + channel.get("target"))
            sampler = self.by_id[channel.get("source").lstrip("#")]
            inputs = dict((i.get("semantic"), i.get("source")) for i in sampler.iter(NS + "input"))
            times = self.array(inputs["INPUT"])
            values = self.array(inputs["OUTPUT"]).reshape(len(times), -1)
            self.tracks.setdefault((node_id, sid), []).append((MEMBERS.get(member), times, values))

    def array(self, reference):
        return numbers(self.by_id[reference.lstrip("#")].find(NS + "float_array"))

    def local(self, node, time):
        matrix = numpy.identity(4)
        for child in node:
            tag = child.tag[len(NS) :]
            if tag not in ("matrix", "translate", "rotate", "scale"):
                continue
            values = numbers(child)
            for member, times, track in self.tracks.get((node.get("id"), child.get("sid")), []):
                sampled = [numpy.interp(time, times, track[:, k]) for k in range(track.shape[1])]
                if member is None:
                    values = numpy.array(sampled)
                else:
                    values[member] = sampled[0]
            matrix = matrix @ transform_matrix(tag, values)
        return matrix

    def world(self, node, time):
        matrix = self.local(node, time)
        parent = self.parents.get(node)
        while parent is not None and parent.tag == NS + "node":
            matrix = self.local(parent, time) @ matrix
            parent = self.parents.get(parent)
        return matrix

    def positions(self, geometry):
        mesh = geometry.find(NS + "mesh")
        for item in mesh.find(NS + "vertices").findall(NS + "input"):
            if item.get("semantic") == "POSITION":
                return self.array(item.get("source")).reshape(-1, 3)
        raise ValueError("a geometry without positions")

    def joint_node(self, instance, name):
        roots = [self.by_id[s.text.strip().lstrip("#")] for s in instance.findall(NS + "skeleton")]
        for root in roots or [self.root]:
            for node in root.iter(NS + "node"):
                if node.get("sid") == name:
                    return node
        raise ValueError("a joint the file lacks: " + name)

    def skinned(self, node, instance, time):
        skin = self.by_id[instance.get("url").lstrip("#")].find(NS + "skin")
        points = self.positions(self.by_id[skin.get("source").lstrip("#")])
        homogeneous = numpy.hstack([points, numpy.ones((len(points), 1))])
        bind_shape = numbers(skin.find(NS + "bind_shape_matrix")).reshape(4, 4)
        inputs = dict((i.get("semantic"), i.get("source")) for i in skin.find(NS + "joints").findall(NS + "input"))
        names = self.by_id[inputs["JOINT"].lstrip("#")].find(NS + "Name_array").text.split()
        inverse_binds = self.array(inputs["INV_BIND_MATRIX"]).reshape(-1, 4, 4)
        joints = [self.world(self.joint_node(instance, name), time) @ inverse @ bind_shape
                  for name, inverse in zip(names, inverse_binds)]
        weights_element = skin.find(NS + "vertex_weights")
        offsets = dict((i.get("semantic"), (int(i.get("offset")), i.get("source")))
                       for i in weights_element.findall(NS + "input"))
        weights = self.array(offsets["WEIGHT"][1])
        stride = len(offsets)
        counts = numbers(weights_element.find(NS + "vcount")).astype(int)
        pairs = numbers(weights_element.find(NS + "v")).astype(int).reshape(-1, stride)
        result = numpy.zeros((len(points), 4))
        start = 0
        for vertex, count in enumerate(counts):
            for pair in pairs[start : start + count]:
                joint, weight = pair[offsets["JOINT"][0]], weights[pair[offsets["WEIGHT"][0]]]
                result[vertex] += weight * (joints[joint] @ homogeneous[vertex])
            start += count
        return result[:, :3]

    def vertices(self, node, time):
        instance = node.find(NS + "instance_controller")
        if instance is not None:
            return self.skinned(node, instance, time)
        points = self.positions(self.by_id[node.find(NS + "instance_geometry").get("url").lstrip("#")])
        world = self.world(node, time)
        return points @ world[:3, :3].T + world[:3, 3]


def mesh_vertices(path, times):
    """{node name: [world vertices (n, 3) in metres at each time]} for every node that instances a mesh."""
    scene = ColladaScene(path)
    result = {}
    for node in scene.root.iter(NS + "node"):
        if node.find(NS + "instance_controller") is not None or node.find(NS + "instance_geometry") is not None:
            result[node.get("name")] = [scene.vertices(node, time) * scene.meter for time in times]
    return result
